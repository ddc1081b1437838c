// Band splitter of the DTMF detector: splits the signal at 660 Hz into the
// band of the keys (a 6th-order elliptic high-pass: at least 30 dB down at
// 630 Hz and below, within 0.3 dB from 690 Hz up) and the band of the
// call-progress tones below it (its complement, an elliptic low-pass with
// passband to 630 Hz, 30 dB down from 690 Hz).
//
// The three second-order sections of each filter run side by side, one
// vector lane each, each section one sample behind the one before it: every
// step advances all of them at once, so both outputs come two samples late. A value type,
// owned by one detector; no allocation.
#pragma once

#include <cstddef>

namespace lc::dsp {

class DtmfBandSplit {
  public:
    void reset();

    // Splits n samples of x: x receives the high band, low the low band
    // (both two samples late).
    void run(float* x, float* low, std::size_t n);

  private:
    using Lanes = float __attribute__((vector_size(16)));
    // Per filter (0 high-pass, 1 low-pass), section s in lane s:
    Lanes out_[2]{}; // outputs of the last step
    Lanes z1_[2]{};  // transposed direct form II state
    Lanes z2_[2]{};
};

} // namespace lc::dsp
