// SPDX-License-Identifier: Apache-2.0
// Band splitter of the DTMF detector: splits the signal at 660 Hz into the
// band of the keys (a 6th-order elliptic high-pass: at least 30 dB down at
// 630 Hz and below, within 0.3 dB from 690 Hz up) and the band of the
// call-progress tones below it (its complement, an elliptic low-pass with
// passband to 630 Hz, 30 dB down from 690 Hz).
//
// The three second-order sections of each filter run side by side, one
// vector lane each, each section two samples behind the one before it:
// every step advances all of them at once, so both outputs come four samples
// late. A value type,
// owned by one detector; no allocation.
#pragma once

#include <cstddef>

namespace lc::dsp {

class DtmfBandSplit {
  public:
    void reset();

    // Splits n samples of x: x receives the high band, low the low band
    // (both four samples late).
    void run(float* x, float* low, std::size_t n);

    // The same for up to kLanes signals at once, one signal per vector lane
    // (run() gives one filter section per lane): row k holds sample k of
    // every signal, lane i signal i, whose state is splits[i]. Each signal's
    // result is exactly the one run() gives it; lanes from count on are
    // left alone in the states and come out of zeros in the rows.
    static constexpr std::size_t kLanes = 8;
    struct alignas(32) LaneRow {
        float lane[kLanes];
    };
    static void runAcross(DtmfBandSplit* const* splits, std::size_t count, const LaneRow* x, LaneRow* high,
                          LaneRow* low, std::size_t n);

  private:
    using Lanes = float __attribute__((vector_size(16)));
    // One filter, section s in lane s.
    struct Filter {
        Lanes older{}; // second-to-last output of each section
        Lanes newer{}; // last output
        Lanes z1{};    // transposed direct form II state
        Lanes z2{};
    };
    Filter filters_[2]{}; // high-pass, low-pass
};

} // namespace lc::dsp
