// SPDX-License-Identifier: Apache-2.0
// Linear part of the line echo canceller, two echo path models of 256 taps
// (32 ms at 8 kHz): an NLMS filter adapting on pre-emphasised signals on
// every block the far end talks, and a foreground filter that makes the
// output and takes the adaptive taps whenever they do clearly better (the
// two-path scheme). A changed echo path is followed as fast as the adaptive
// filter converges, and double talk, in which the adaptive taps chase the
// near end and do worse, leaves the foreground as it was. Double-talk flags
// for the non-linear processor: Geigel on peaks, a jump of the foreground's
// residual above its converged level, and an estimate that outgrows rx it
// does not explain (which also holds the adaptive taps: a caller's tones
// under a loud reference). Owned by one EchoCanceller; tick thread only;
// fixed size, no allocation.
#pragma once

#include <array>

#include "minimum_statistics.h"

namespace lc::dsp {

class EchoAdaptiveFilter {
  public:
    static constexpr int kTaps = 256;    // 32 ms echo tail
    static constexpr int kMaxBlock = 80; // samples per call at most

    EchoAdaptiveFilter();
    EchoAdaptiveFilter(const EchoAdaptiveFilter&) = delete;
    EchoAdaptiveFilter& operator=(const EchoAdaptiveFilter&) = delete;

    void reset();

    // n (1..kMaxBlock) samples: rx the received audio with echo, ref the
    // audio that caused it (16-bit linear values as float). Writes the
    // foreground's residual rx - estimate into err and its echo estimate
    // into est.
    void process(const float* rx, const float* ref, int n, float* err, float* est);

    // Both sides speaking in the last block (or its hangover).
    bool doubleTalk() const { return dtHold_ > 0 || unexplainedHold_ > 0 || residualJump_; }
    // Mean square of the reference over the filter span.
    float refMeanSquare() const { return refPower_ / kTaps; }
    // Mean square of the near end's background: the floor of the
    // foreground's residual over the last second and a half, learnt while
    // the far end talks as while it is quiet.
    float backgroundMeanSquare() const { return background_.meanSquare(); }

  private:
    void transfer(float rxEnergy, float errEnergy, float adaptiveEnergy, float probeRx, float probeErr,
                  float probeAdaptive);

    alignas(32) std::array<float, kTaps> w_{};                 // adaptive taps, oldest delay first
    alignas(32) std::array<float, kTaps> fg_{};                // foreground taps: the output's
    alignas(32) std::array<float, kTaps> blockStartW_{};       // adaptive taps at the start of the block
    alignas(32) std::array<float, kTaps + kMaxBlock> hist_{};  // reference, oldest first
    alignas(32) std::array<float, kTaps + kMaxBlock> histW_{}; // pre-emphasised reference
    float preEmphasis_ = 0.0f;                                 // a of the adaptation signals x[n] - a x[n-1]
    float lastRef_ = 0.0f;                                     // last reference sample, for the pre-emphasis
    float lastErr_ = 0.0f;               // last residual of the adaptive taps, for the pre-emphasis
    float lastStep_ = 0.0f;              // tap update gain of the last sample
    float lastCross_ = 0.0f;             // pre-emphasised . plain reference over the span, last sample
    float refPower_ = 0.0f;              // sum of squares of the last kTaps reference samples
    float echoPeakRatio_ = 0.0f;         // peak of the echo estimate / peak of the reference
    int dtHold_ = 0;                     // blocks of Geigel double talk still to hold
    int unexplainedHold_ = 0;            // blocks the adaptive taps stay held after a near end they chased
    float residualRatio_ = 1.0f;         // foreground residual / rx energy of converged blocks, smoothed
    float adaptiveRatio_ = 1.0f;         // the adaptive taps' residual / rx energy, smoothed
    float adaptiveEstMeanSquare_ = 0.0f; // mean square of their echo estimate, last block
    float adaptiveErrMeanSquare_ = 0.0f; // and of their residual
    MinimumStatistics background_;       // of the foreground's residual: the near end's background
    bool residualJump_ = false;          // last block's residual jumped above residualRatio_
    int betterBlocks_ = 0;               // blocks in a row the adaptive taps did clearly better
    int worseBlocks_ = 0;                // blocks in a row the foreground made rx louder
};

} // namespace lc::dsp
