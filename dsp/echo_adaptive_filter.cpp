// NLMS echo filter. The dot product and tap update run on 4-float vectors
// (GCC vector extensions) so the 240-channel tick stays cheap.
#include "echo_adaptive_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lc::dsp {
namespace {

typedef float V4 __attribute__((vector_size(16)));

inline V4 load(const float* p)
{
    V4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store(float* p, V4 v) { std::memcpy(p, &v, sizeof v); }

// Sum of w[i] * x[i] over kTaps values.
inline float dot(const float* w, const float* x)
{
    V4 a0{}, a1{};
    for (int i = 0; i < EchoAdaptiveFilter::kTaps; i += 8) {
        a0 += load(w + i) * load(x + i);
        a1 += load(w + i + 4) * load(x + i + 4);
    }
    const V4 s = a0 + a1;
    return (s[0] + s[1]) + (s[2] + s[3]);
}

// w[i] += g * x[i] over kTaps values.
inline void axpy(float* w, float g, const float* x)
{
    const V4 gv = {g, g, g, g};
    for (int i = 0; i < EchoAdaptiveFilter::kTaps; i += 4)
        store(w + i, load(w + i) + gv * load(x + i));
}

constexpr float kStep = 0.6f;  // NLMS step size
// Reference power below which the filter does not adapt: -50 dBm0 over the span.
constexpr float kMinRefPower = EchoAdaptiveFilter::kTaps * 2600.0f;
constexpr float kRegularise = EchoAdaptiveFilter::kTaps * 1000.0f;
constexpr float kGeigelMin = 0.5f;     // Geigel threshold for 6 dB echo return loss
constexpr float kGeigelMargin = 1.6f;  // over the measured echo peak ratio
constexpr int kHoldBlocks = 4;         // double-talk hangover, 10 ms blocks
// Residual jump: this many times the converged residual ratio, at least
// kMinJumpRatio of rx, means near-end speech; a jump lasting kMaxJumpBlocks
// without Geigel double talk is taken as a changed echo path instead.
constexpr float kJumpFactor = 16.0f;
constexpr float kMinJumpRatio = 0.02f;
constexpr int kMaxJumpBlocks = 50;
constexpr float kGoodEnergy = 0.25f;   // residual 6 dB below rx: taps worth keeping
constexpr float kDivergedEnergy = 2.0f;  // residual 3 dB above rx: taps went wrong

} // namespace

EchoAdaptiveFilter::EchoAdaptiveFilter() { reset(); }

void EchoAdaptiveFilter::reset()
{
    w_.fill(0.0f);
    best_.fill(0.0f);
    hist_.fill(0.0f);
    refPower_ = 0.0f;
    echoPeakRatio_ = 0.0f;
    dtHold_ = 0;
    residualRatio_ = 1.0f;
    residualJump_ = false;
    jumpBlocks_ = 0;
    bestValid_ = false;
}

void EchoAdaptiveFilter::process(const float* rx, const float* ref, int n, float* err, float* est)
{
    n = std::clamp(n, 0, kMaxBlock);
    std::copy(ref, ref + n, hist_.begin() + kTaps);

    // Geigel: near-end speech when rx peaks above the echo the reference
    // peaks can cause.
    float refPeak = 0.0f;
    for (int i = 1; i < kTaps + n; ++i)
        refPeak = std::max(refPeak, std::fabs(hist_[i]));
    float rxPeak = 0.0f;
    float rxEnergy = 0.0f;
    for (int i = 0; i < n; ++i) {
        rxPeak = std::max(rxPeak, std::fabs(rx[i]));
        rxEnergy += rx[i] * rx[i];
    }
    const float threshold = std::max(kGeigelMin, kGeigelMargin * echoPeakRatio_);
    if (rxPeak > threshold * refPeak)
        dtHold_ = kHoldBlocks;
    else if (dtHold_ > 0)
        --dtHold_;
    const bool geigel = dtHold_ > 0;
    const bool adapt = !geigel && !residualJump_;

    refPower_ = 0.0f;
    for (int i = 1; i <= kTaps; ++i)
        refPower_ += hist_[i - 1] * hist_[i - 1];
    float errEnergy = 0.0f;
    float estPeak = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float* x = hist_.data() + i + 1;  // x[kTaps - 1] is the current sample
        refPower_ += x[kTaps - 1] * x[kTaps - 1] - hist_[i] * hist_[i];
        const float y = dot(w_.data(), x);
        const float e = rx[i] - y;
        est[i] = y;
        err[i] = e;
        errEnergy += e * e;
        estPeak = std::max(estPeak, std::fabs(y));
        if (adapt && refPower_ > kMinRefPower)
            axpy(w_.data(), kStep * e / (refPower_ + kRegularise), x);
    }
    std::memmove(hist_.data(), hist_.data() + n, kTaps * sizeof(float));

    if (refPower_ > kMinRefPower && rxEnergy > 0.0f) {
        const float ratio = errEnergy / rxEnergy;
        if (!geigel && ratio > std::max(kJumpFactor * residualRatio_, kMinJumpRatio) &&
            ++jumpBlocks_ < kMaxJumpBlocks) {
            residualJump_ = true;
        } else {
            residualJump_ = false;
            jumpBlocks_ = 0;
            if (!geigel)
                residualRatio_ += 0.05f * (std::min(ratio, 1.0f) - residualRatio_);
        }
        if (adapt && ratio < kGoodEnergy && refPeak > 0.0f)
            echoPeakRatio_ += 0.1f * (estPeak / refPeak - echoPeakRatio_);
    }
    guard(rxEnergy, errEnergy);
}

// Keeps the taps of blocks where the filter clearly removed echo and goes
// back to them when a block shows the filter adding energy instead.
void EchoAdaptiveFilter::guard(float rxEnergy, float errEnergy)
{
    if (refPower_ <= kMinRefPower)
        return;
    if (!doubleTalk() && errEnergy < kGoodEnergy * rxEnergy) {
        best_ = w_;
        bestValid_ = true;
    } else if (bestValid_ && errEnergy > kDivergedEnergy * rxEnergy) {
        w_ = best_;
    }
}

} // namespace lc::dsp
