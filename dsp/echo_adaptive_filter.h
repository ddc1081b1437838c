// Linear part of the line echo canceller: a 256-tap (32 ms at 8 kHz) NLMS
// filter adapting on pre-emphasised signals, with three double-talk
// detectors (Geigel on peaks; a jump of the residual above the converged
// level; an estimate that outgrows rx it does not explain, which Geigel
// misses under a loud reference) and a divergence guard that falls
// back to the last good coefficients. Owned by one EchoCanceller;
// tick thread only; fixed size, no allocation.
#pragma once

#include <array>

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
    // residual rx - estimate into err and the echo estimate into est.
    void process(const float* rx, const float* ref, int n, float* err, float* est);

    // Both sides speaking in the last block (or its hangover).
    bool doubleTalk() const { return dtHold_ > 0 || unexplainedHold_ > 0 || residualJump_; }
    // Mean square of the reference over the filter span.
    float refMeanSquare() const { return refPower_ / kTaps; }

  private:
    void guard(float rxEnergy, float errEnergy);

    alignas(32) std::array<float, kTaps> w_{};                 // taps, oldest delay first
    alignas(32) std::array<float, kTaps> best_{};              // last good taps
    alignas(32) std::array<float, kTaps> blockStartW_{};       // taps at the start of the block
    alignas(32) std::array<float, kTaps + kMaxBlock> hist_{};  // reference, oldest first
    alignas(32) std::array<float, kTaps + kMaxBlock> histW_{}; // pre-emphasised reference
    float preEmphasis_ = 0.0f;                                 // a of the adaptation signals x[n] - a x[n-1]
    float lastRef_ = 0.0f;                                     // last reference sample, for the pre-emphasis
    float lastErr_ = 0.0f;                                     // last residual sample, for the pre-emphasis
    float lastStep_ = 0.0f;                                    // tap update gain of the last sample
    float lastCross_ = 0.0f;     // pre-emphasised . plain reference over the span, last sample
    float refPower_ = 0.0f;      // sum of squares of the last kTaps reference samples
    float echoPeakRatio_ = 0.0f; // peak of the echo estimate / peak of the reference
    int dtHold_ = 0;             // blocks of Geigel double talk still to hold
    int unexplainedHold_ = 0;    // blocks still to hold after a near end the taps chased
    float residualRatio_ = 1.0f; // residual / rx energy of converged blocks, smoothed
    bool residualJump_ = false;  // last block's residual jumped above it
    int heldBlocks_ = 0;         // blocks in a row with the taps held or slowed
    float windowErr_ = 0.0f;     // residual energy of the current 0.5 s window
    float windowRx_ = 0.0f;      // rx energy of that window
    int windowBlocks_ = 0;
    int worseWindows_ = 0; // windows in a row whose residual exceeded rx
    bool bestValid_ = false;
};

} // namespace lc::dsp
