// SPDX-License-Identifier: Apache-2.0
// Line echo canceller of one channel: a 32 ms two-path NLMS filter with
// double-talk detection (EchoAdaptiveFilter) followed by a non-linear
// processor that replaces the residual echo by comfort noise at the near
// end's background level while only the far end talks.
// Tick thread only; no allocation in process (buffers are members).
#pragma once

#include <cstdint>
#include <span>

#include "echo_adaptive_filter.h"

namespace lc::dsp {

class EchoCanceller {
  public:
    EchoCanceller();
    EchoCanceller(const EchoCanceller&) = delete;
    EchoCanceller& operator=(const EchoCanceller&) = delete;

    void reset();

    // rx: received audio (16-bit linear), echo removed in place.
    // ref: the audio sent earlier that produced the echo, same length as rx
    // (the shorter length is used if they differ).
    void process(std::span<int16_t> rx, std::span<const int16_t> ref);

  private:
    void processBlock(int16_t* rx, const int16_t* ref, int n);
    float noise();

    EchoAdaptiveFilter filter_;
    float nlpGain_ = 1.0f; // 1 passes the residual, 0 comfort noise only
    static constexpr int kNeverQuiet = -1;
    float noiseFloor_ = 0.0f;       // comfort noise mean square: the near end's background
    float quietFloor_ = 0.0f;       // background measured while the far end is quiet
    int quietBlocks_ = kNeverQuiet; // blocks since the far end was last quiet, up to kFreshBlocks
    uint32_t noiseSeed_ = 1;
};

} // namespace lc::dsp
