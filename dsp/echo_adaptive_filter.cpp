// NLMS echo filter. The taps adapt on pre-emphasised signals (speech is
// mostly low-frequency; whitening it speeds convergence), the echo estimate
// uses the plain reference. The sample loop is built twice, for AVX2/FMA
// and for the baseline, and picked at load time (GCC target_clones; not in
// sanitizer builds, whose runtimes start after the clone resolver runs).
#include "echo_adaptive_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The 8-float vectors below never cross a call boundary outside this file,
// so the ABI note GCC gives for them on baseline targets does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace lc::dsp {
namespace {

typedef float V8 __attribute__((vector_size(32)));

inline V8 load(const float* p)
{
    V8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store(float* p, V8 v) { std::memcpy(p, &v, sizeof v); }

constexpr int kTaps = EchoAdaptiveFilter::kTaps;
constexpr float kStep = 0.6f;           // NLMS step size
constexpr float kFineStep = 0.3f;       // once converged: less misadjustment from line noise
constexpr float kSlowStep = kStep / 16; // while a long residual jump lasts
constexpr float kMaxPreEmphasis = 0.95f;
constexpr float kPreEmphasisRate = 0.02f;  // per block

// Reference power below which the filter does not adapt: -50 dBm0 over the span.
constexpr float kMinRefPower = kTaps * 2600.0f;
constexpr float kRegularise = kTaps * 1000.0f;
constexpr float kGeigelUnknown = 0.7f;  // Geigel threshold before the echo peak ratio is known
constexpr float kGeigelFloor = 0.2f;    // lowest threshold once the echo peak ratio is known
constexpr float kGeigelMargin = 1.3f;   // over the measured echo peak ratio
constexpr float kPeakDecay = 0.998f;    // per block (about 5 s to halve)
constexpr float kConvergedRatio = 0.03f; // residual 15 dB below rx: echo peak ratio trusted
constexpr int kHoldBlocks = 4;          // double-talk hangover, 10 ms blocks
// Residual jump: this many times the converged residual ratio, at least
// kMinJumpRatio of rx, means near-end speech. Taps held for kMaxHeldBlocks
// in a row may also mean a changed echo path: the filter then adapts at
// kSlowStep.
constexpr float kJumpFactor = 16.0f;
constexpr float kMinJumpRatio = 0.02f;
constexpr int kMaxHeldBlocks = 100;
constexpr int kWorseWindowBlocks = 50;  // 0.5 s
constexpr int kWorseWindows = 2;
constexpr int kProbe = 16;  // samples of each block filtered before the taps adapt
constexpr float kGoodEnergy = 0.25f;     // residual 6 dB below rx: taps worth keeping
constexpr float kDivergedEnergy = 2.0f;  // residual 3 dB above rx: taps went wrong

struct SampleLoop {
    float* w;
    const float* hist;   // plain reference, kTaps + n values, oldest first
    const float* histW;  // pre-emphasised reference, same layout
    const float* rx;
    float* err;
    float* est;
    int n;
    float step;          // 0: no adaptation
    float powerW;        // sum of squares of histW over the span before sample 0
    float cross;         // sum of histW * hist over that span
    float lastErr;       // error of the previous sample, taken with the taps of now
    float lastStep;      // tap update gain of the previous sample
    float lastCross;     // cross of the previous sample
    float preEmphasis;   // a of x[n] - a x[n-1]
};

// Filters and adapts n samples; returns the energy of the residual and
// updates powerW and lastErr.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define LC_SAMPLE_LOOP_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define LC_SAMPLE_LOOP_CLONES
#endif
LC_SAMPLE_LOOP_CLONES float runSamples(SampleLoop& s)
{
    float errEnergy = 0.0f;
    for (int i = 0; i < s.n; ++i) {
        const float* x = s.hist + i + 1;  // x[kTaps - 1] is the current sample
        const float* xw = s.histW + i + 1;
        s.powerW += xw[kTaps - 1] * xw[kTaps - 1] - s.histW[i] * s.histW[i];
        s.cross += xw[kTaps - 1] * x[kTaps - 1] - s.histW[i] * s.hist[i];
        // Four accumulators keep the multiply-add chains short.
        V8 a0{}, a1{}, a2{}, a3{};
        for (int k = 0; k < kTaps; k += 32) {
            a0 += load(s.w + k) * load(x + k);
            a1 += load(s.w + k + 8) * load(x + k + 8);
            a2 += load(s.w + k + 16) * load(x + k + 16);
            a3 += load(s.w + k + 24) * load(x + k + 24);
        }
        const V8 sum = (a0 + a1) + (a2 + a3);
        const float y = ((sum[0] + sum[1]) + (sum[2] + sum[3])) + ((sum[4] + sum[5]) + (sum[6] + sum[7]));
        const float e = s.rx[i] - y;
        s.est[i] = y;
        s.err[i] = e;
        errEnergy += e * e;
        // Pre-emphasised error d'[n] - w . xw[n]: the previous error is
        // brought to the current taps (they moved by lastStep * xw[n-1]).
        const float prevErr = s.lastErr - s.lastStep * s.lastCross;
        const float ew = e - s.preEmphasis * prevErr;
        float g = 0.0f;
        if (s.step > 0.0f) {
            g = s.step * ew / (std::max(s.powerW, 0.0f) + kRegularise);
            const V8 gv = {g, g, g, g, g, g, g, g};
            for (int k = 0; k < kTaps; k += 8)
                store(s.w + k, load(s.w + k) + gv * load(xw + k));
        }
        s.lastErr = e;
        s.lastStep = g;
        s.lastCross = s.cross;
    }
    return errEnergy;
}

} // namespace

EchoAdaptiveFilter::EchoAdaptiveFilter() { reset(); }

void EchoAdaptiveFilter::reset()
{
    w_.fill(0.0f);
    best_.fill(0.0f);
    hist_.fill(0.0f);
    histW_.fill(0.0f);
    lastRef_ = 0.0f;
    lastErr_ = 0.0f;
    lastStep_ = 0.0f;
    lastCross_ = 0.0f;
    preEmphasis_ = 0.0f;
    refPower_ = 0.0f;
    echoPeakRatio_ = 0.0f;
    dtHold_ = 0;
    residualRatio_ = 1.0f;
    residualJump_ = false;
    heldBlocks_ = 0;
    windowErr_ = 0.0f;
    windowRx_ = 0.0f;
    windowBlocks_ = 0;
    worseWindows_ = 0;
    bestValid_ = false;
}

void EchoAdaptiveFilter::process(const float* rx, const float* ref, int n, float* err, float* est)
{
    n = std::clamp(n, 0, kMaxBlock);
    // Pre-emphasis follows the reference's first autocorrelation
    // coefficient: about 0.9 for speech, 0 for white noise.
    float r0 = 0.0f;
    float r1 = 0.0f;
    float prev = lastRef_;
    for (int i = 0; i < n; ++i) {
        r0 += ref[i] * ref[i];
        r1 += ref[i] * prev;
        prev = ref[i];
    }
    if (r0 > kMinRefPower * n / kTaps)
        preEmphasis_ += kPreEmphasisRate * (std::clamp(r1 / r0, 0.0f, kMaxPreEmphasis) - preEmphasis_);
    for (int i = 0; i < n; ++i) {
        hist_[kTaps + i] = ref[i];
        histW_[kTaps + i] = ref[i] - preEmphasis_ * lastRef_;
        lastRef_ = ref[i];
    }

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
    // After kMaxHeldBlocks of held taps the echo path may have changed:
    // back to the start-up Geigel threshold and slow adaptation.
    const bool longHold = heldBlocks_ >= kMaxHeldBlocks;
    const bool converged = residualRatio_ < kConvergedRatio;
    const float threshold = converged && !longHold ? std::max(kGeigelFloor, kGeigelMargin * echoPeakRatio_)
                                                   : kGeigelUnknown;
    if (rxPeak > threshold * refPeak)
        dtHold_ = kHoldBlocks;
    else if (dtHold_ > 0)
        --dtHold_;
    const bool geigel = dtHold_ > 0;

    float refBefore = 0.0f;
    float powerW = 0.0f;
    float cross = 0.0f;
    for (int i = 0; i < kTaps; ++i) {
        refBefore += hist_[i] * hist_[i];
        powerW += histW_[i] * histW_[i];
        cross += histW_[i] * hist_[i];
    }
    const float jumpLimit = std::max(kJumpFactor * residualRatio_, kMinJumpRatio);
    if (refPeak == 0.0f) {
        // Nothing sent over the whole span (mu-law silence decodes to 0): the
        // estimate is exactly zero and nothing adapts.
        std::copy(rx, rx + n, err);
        std::fill(est, est + n, 0.0f);
        lastErr_ = n > 0 ? rx[n - 1] : lastErr_;
        lastStep_ = 0.0f;
        lastCross_ = 0.0f;
        std::memmove(hist_.data(), hist_.data() + n, kTaps * sizeof(float));
        std::memmove(histW_.data(), histW_.data() + n, kTaps * sizeof(float));
        refPower_ = 0.0f;
        return;
    }
    // The first kProbe samples run with the taps held: their residual tells
    // whether near-end speech starts in this block before the taps move.
    const int probe = std::min(n, kProbe);
    SampleLoop loop{w_.data(), hist_.data(), histW_.data(), rx, err, est, probe, 0.0f,
                    powerW, cross, lastErr_, lastStep_, lastCross_, preEmphasis_};
    float errEnergy = runSamples(loop);
    float probeRx = 0.0f;
    for (int i = 0; i < probe; ++i)
        probeRx += rx[i] * rx[i];
    const bool probeJump = refBefore > kMinRefPower && errEnergy > jumpLimit * probeRx && probeRx > 0.0f;
    float step = 0.0f;
    if (refBefore > kMinRefPower) {
        if (geigel || residualJump_ || probeJump)
            step = longHold ? kSlowStep : 0.0f;
        else
            step = converged ? kFineStep : kStep;
        heldBlocks_ = (step == kStep || step == kFineStep) ? 0 : std::min(heldBlocks_ + 1, kMaxHeldBlocks);
    }
    loop.hist += probe;
    loop.histW += probe;
    loop.rx += probe;
    loop.err += probe;
    loop.est += probe;
    loop.n = n - probe;
    loop.step = step;
    errEnergy += runSamples(loop);
    lastErr_ = loop.lastErr;
    lastStep_ = loop.lastStep;
    lastCross_ = loop.lastCross;
    float estPeak = 0.0f;
    for (int i = 0; i < n; ++i)
        estPeak = std::max(estPeak, std::fabs(est[i]));
    std::memmove(hist_.data(), hist_.data() + n, kTaps * sizeof(float));
    std::memmove(histW_.data(), histW_.data() + n, kTaps * sizeof(float));
    refPower_ = 0.0f;
    for (int i = 0; i < kTaps; ++i)
        refPower_ += hist_[i] * hist_[i];

    if (refPower_ > kMinRefPower && rxEnergy > 0.0f) {
        const float ratio = errEnergy / rxEnergy;
        if (!geigel && ratio > jumpLimit) {
            residualJump_ = true;
        } else {
            residualJump_ = false;
            // Falls with convergence at once, rises slowly: near-end speech
            // that slips past must not blind the detector.
            const float r = std::min(ratio, 1.0f);
            if (!geigel)
                residualRatio_ += (r < residualRatio_ ? 0.1f : 0.005f) * (r - residualRatio_);
        }
        // Echo peak ratio: the largest seen in blocks the filter handles
        // well, slowly forgotten so a quieter echo path lowers it again.
        if ((step == kStep || step == kFineStep) && ratio < kGoodEnergy && refPeak > 0.0f)
            echoPeakRatio_ = std::max(estPeak / refPeak, echoPeakRatio_ * kPeakDecay);
    }
    guard(rxEnergy, errEnergy);
}

// Keeps the taps of blocks where the filter clearly removed echo and goes
// back to them when a block shows the filter adding energy instead. A filter
// that has made rx louder over kWorseWindows windows in a row models an
// echo path that is gone: it starts over from zero taps.
void EchoAdaptiveFilter::guard(float rxEnergy, float errEnergy)
{
    if (refPower_ <= kMinRefPower)
        return;
    windowErr_ += errEnergy;
    windowRx_ += rxEnergy;
    if (++windowBlocks_ == kWorseWindowBlocks) {
        worseWindows_ = windowErr_ > windowRx_ ? worseWindows_ + 1 : 0;
        windowErr_ = 0.0f;
        windowRx_ = 0.0f;
        windowBlocks_ = 0;
    }
    if (worseWindows_ >= kWorseWindows) {
        w_.fill(0.0f);
        bestValid_ = false;
        residualRatio_ = 1.0f;
        echoPeakRatio_ = 0.0f;
        residualJump_ = false;
        heldBlocks_ = 0;
        worseWindows_ = 0;
    } else if (!doubleTalk() && errEnergy < kGoodEnergy * rxEnergy) {
        best_ = w_;
        bestValid_ = true;
    } else if (bestValid_ && errEnergy > kDivergedEnergy * rxEnergy) {
        w_ = best_;
    }
}

} // namespace lc::dsp
