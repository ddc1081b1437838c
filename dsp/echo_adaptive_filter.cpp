// NLMS echo filter. The taps adapt on pre-emphasised signals (speech is
// mostly low-frequency; whitening it speeds convergence), the echo estimate
// uses the plain reference. The sample loop is built twice, for AVX2/FMA
// and for the baseline, and picked at load time (GCC target_clones; not in
// sanitizer builds, whose runtimes start after the clone resolver runs).
#include "echo_adaptive_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "target_clones.h"

// The 8-float vectors below never cross a call boundary (the helpers that
// take or return them are always inlined), so the ABI note GCC gives for
// them on baseline targets does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace lc::dsp {
namespace {

typedef float V8 __attribute__((vector_size(32)));

// Always inlined, in unoptimised builds too: an out-of-line copy would be
// compiled for the baseline target only, and the AVX2 clone of the sample
// loop passes 8-float vectors to it in registers where the baseline copy
// expects them in memory.
[[gnu::always_inline]] inline V8 load(const float* p) {
    V8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline void store(float* p, V8 v) {
    std::memcpy(p, &v, sizeof v);
}

// The helpers outside the cloned sample loop use 4-lane vectors: the
// baseline build has 16-byte registers, and 8-float compares and
// accumulators there go through memory lane by lane.
typedef float V4 __attribute__((vector_size(16)));
inline V4 load4(const float* p) {
    V4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

constexpr int kTaps = EchoAdaptiveFilter::kTaps;
constexpr float kStep = 0.6f;           // NLMS step size
constexpr float kFineStep = 0.3f;       // once converged: less misadjustment from line noise
constexpr float kSlowStep = kStep / 16; // while a long residual jump lasts
constexpr float kMaxPreEmphasis = 0.95f;
constexpr float kPreEmphasisRate = 0.02f; // per block

// Reference power below which the filter does not adapt: -50 dBm0 over the span.
constexpr float kMinRefPower = kTaps * 2600.0f;
constexpr float kRegularise = kTaps * 1000.0f;
constexpr float kGeigelUnknown = 0.7f;   // Geigel threshold before the echo peak ratio is known
constexpr float kGeigelFloor = 0.2f;     // lowest threshold once the echo peak ratio is known
constexpr float kGeigelMargin = 1.3f;    // over the measured echo peak ratio
constexpr float kPeakDecay = 0.998f;     // per block (about 5 s to halve)
constexpr float kConvergedRatio = 0.03f; // residual 15 dB below rx: echo peak ratio trusted
constexpr int kHoldBlocks = 4;           // double-talk hangover, 10 ms blocks
// Residual jump: this many times the converged residual ratio, at least
// kMinJumpRatio of rx, means near-end speech. Taps held for kMaxHeldBlocks
// in a row may also mean a changed echo path: the filter then adapts at
// kSlowStep.
constexpr float kJumpFactor = 16.0f;
constexpr float kMinJumpRatio = 0.02f;
constexpr int kMaxHeldBlocks = 100;
constexpr int kWorseWindowBlocks = 50; // 0.5 s
constexpr int kWorseWindows = 2;
constexpr int kProbe = 16;              // samples of each block filtered before the taps adapt
constexpr float kNearZone = 0.35f;      // rx / reference peak from which a block's estimate is checked
constexpr float kGoodEnergy = 0.25f;    // residual 6 dB below rx: taps worth keeping
constexpr float kDivergedEnergy = 2.0f; // residual 3 dB above rx: taps went wrong

struct SampleLoop {
    float* w;
    const float* hist;  // plain reference, kTaps + n values, oldest first
    const float* histW; // pre-emphasised reference, same layout
    const float* rx;
    float* err;
    float* est;
    int n;
    float step;        // 0: no adaptation
    float powerW;      // sum of squares of histW over the span before sample 0
    float cross;       // sum of histW * hist over that span
    float lastErr;     // error of the previous sample, taken with the taps of now
    float lastStep;    // tap update gain of the previous sample
    float lastCross;   // cross of the previous sample
    float preEmphasis; // a of x[n] - a x[n-1]
};

[[gnu::always_inline]] inline float sum8(V8 v) {
    return ((v[0] + v[1]) + (v[2] + v[3])) + ((v[4] + v[5]) + (v[6] + v[7]));
}

// The helpers below are inlined so that each clone of the sample loop
// compiles them for its own target.

// w . x over the span; four accumulators keep the multiply-add chains short.
[[gnu::always_inline]] inline float dot(const float* w, const float* x) {
    V8 a0{}, a1{}, a2{}, a3{};
    for (int k = 0; k < kTaps; k += 32) {
        a0 += load(w + k) * load(x + k);
        a1 += load(w + k + 8) * load(x + k + 8);
        a2 += load(w + k + 16) * load(x + k + 16);
        a3 += load(w + k + 24) * load(x + k + 24);
    }
    return sum8((a0 + a1) + (a2 + a3));
}

// w += g xw.
[[gnu::always_inline]] inline void update(float* w, const float* xw, float g) {
    const V8 gv = {g, g, g, g, g, g, g, g};
    for (int k = 0; k < kTaps; k += 8)
        store(w + k, load(w + k) + gv * load(xw + k));
}

// w += g xw, then w . x with the updated taps: one pass over the taps where
// update() and dot() would take two.
[[gnu::always_inline]] inline float updateDot(float* w, const float* xw, float g, const float* x) {
    const V8 gv = {g, g, g, g, g, g, g, g};
    V8 a0{}, a1{}, a2{}, a3{};
    for (int k = 0; k < kTaps; k += 32) {
        const V8 w0 = load(w + k) + gv * load(xw + k);
        const V8 w1 = load(w + k + 8) + gv * load(xw + k + 8);
        const V8 w2 = load(w + k + 16) + gv * load(xw + k + 16);
        const V8 w3 = load(w + k + 24) + gv * load(xw + k + 24);
        store(w + k, w0);
        store(w + k + 8, w1);
        store(w + k + 16, w2);
        store(w + k + 24, w3);
        a0 += w0 * load(x + k);
        a1 += w1 * load(x + k + 8);
        a2 += w2 * load(x + k + 16);
        a3 += w3 * load(x + k + 24);
    }
    return sum8((a0 + a1) + (a2 + a3));
}

// Filters and adapts n samples; returns the energy of the residual and
// updates powerW and lastErr. The estimate of each next sample is taken in
// the same pass that applies the current sample's tap update.
LC_TARGET_CLONES float runSamples(SampleLoop& s) {
    float errEnergy = 0.0f;
    float y = s.n > 0 ? dot(s.w, s.hist + 1) : 0.0f;
    for (int i = 0; i < s.n; ++i) {
        const float* x = s.hist + i + 1; // x[kTaps - 1] is the current sample
        const float* xw = s.histW + i + 1;
        s.powerW += xw[kTaps - 1] * xw[kTaps - 1] - s.histW[i] * s.histW[i];
        s.cross += xw[kTaps - 1] * x[kTaps - 1] - s.histW[i] * s.hist[i];
        // The step's normalisation does not depend on this sample's error:
        // its division runs beside the previous sample's filtering.
        const float norm = s.step / (std::max(s.powerW, 0.0f) + kRegularise);
        const float e = s.rx[i] - y;
        s.est[i] = y;
        s.err[i] = e;
        errEnergy += e * e;
        // Pre-emphasised error d'[n] - w . xw[n]: the previous error is
        // brought to the current taps (they moved by lastStep * xw[n-1]).
        const float prevErr = s.lastErr - s.lastStep * s.lastCross;
        const float ew = e - s.preEmphasis * prevErr;
        const bool more = i + 1 < s.n;
        float g = 0.0f;
        if (s.step > 0.0f) {
            g = norm * ew;
            if (more)
                y = updateDot(s.w, xw, g, x + 1);
            else
                update(s.w, xw, g);
        } else if (more) {
            y = dot(s.w, x + 1);
        }
        s.lastErr = e;
        s.lastStep = g;
        s.lastCross = s.cross;
    }
    return errEnergy;
}

// Largest magnitude of count values.
float peakAbs(const float* p, int count) {
    V4 hi{}, lo{};
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const V4 v = load4(p + i);
        hi = v > hi ? v : hi;
        lo = v < lo ? v : lo;
    }
    float peak = 0.0f;
    for (int k = 0; k < 4; ++k)
        peak = std::max({peak, hi[k], -lo[k]});
    for (; i < count; ++i)
        peak = std::max(peak, std::fabs(p[i]));
    return peak;
}

// Sums over the span of a . b, in 4-lane vectors (see peakAbs) with four
// accumulators.
float spanDot(const float* a, const float* b) {
    V4 acc[4] = {};
    for (int k = 0; k < kTaps; k += 16)
        for (int j = 0; j < 4; ++j)
            acc[j] += load4(a + k + 4 * j) * load4(b + k + 4 * j);
    const V4 sum = (acc[0] + acc[1]) + (acc[2] + acc[3]);
    return (sum[0] + sum[1]) + (sum[2] + sum[3]);
}

} // namespace

EchoAdaptiveFilter::EchoAdaptiveFilter() {
    reset();
}

void EchoAdaptiveFilter::reset() {
    w_.fill(0.0f);
    best_.fill(0.0f);
    blockStartW_.fill(0.0f);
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
    unexplainedHold_ = 0;
    residualRatio_ = 1.0f;
    residualJump_ = false;
    heldBlocks_ = 0;
    windowErr_ = 0.0f;
    windowRx_ = 0.0f;
    windowBlocks_ = 0;
    worseWindows_ = 0;
    bestValid_ = false;
}

void EchoAdaptiveFilter::process(const float* rx, const float* ref, int n, float* err, float* est) {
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
    // Locals: ref might alias the members, which would keep them in memory.
    const float a = preEmphasis_;
    float last = lastRef_;
    for (int i = 0; i < n; ++i) {
        hist_[kTaps + i] = ref[i];
        histW_[kTaps + i] = ref[i] - a * last;
        last = ref[i];
    }
    lastRef_ = last;

    // Geigel: near-end speech when rx peaks above the echo the reference
    // peaks can cause.
    const float refPeak = peakAbs(hist_.data() + 1, kTaps + n - 1);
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
    const float threshold =
        converged && !longHold ? std::max(kGeigelFloor, kGeigelMargin * echoPeakRatio_) : kGeigelUnknown;
    if (rxPeak > threshold * refPeak)
        dtHold_ = kHoldBlocks;
    else if (dtHold_ > 0)
        --dtHold_;
    const bool geigel = dtHold_ > 0;

    const float refBefore = spanDot(hist_.data(), hist_.data());
    const float powerW = spanDot(histW_.data(), histW_.data());
    const float cross = spanDot(histW_.data(), hist_.data());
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
    const SampleLoop start{w_.data(), hist_.data(), histW_.data(), rx,          err,
                           est,       probe,        0.0f,          powerW,      cross,
                           lastErr_,  lastStep_,    lastCross_,    preEmphasis_};
    SampleLoop loop = start;
    float errEnergy = runSamples(loop);
    float probeRx = 0.0f;
    for (int i = 0; i < probe; ++i)
        probeRx += rx[i] * rx[i];
    if (unexplainedHold_ > 0)
        --unexplainedHold_;
    const bool unexplained = unexplainedHold_ > 0;
    blockStartW_ = w_;
    const bool probeJump = refBefore > kMinRefPower && errEnergy > jumpLimit * probeRx && probeRx > 0.0f;
    float step = 0.0f;
    if (refBefore > kMinRefPower) {
        if (geigel || residualJump_ || probeJump || unexplained)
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
    // Near-end signal that Geigel cannot tell from echo: rx peaks within
    // its threshold of a loud reference (a caller's tones under a 0 dBm0
    // prompt, no or a weak echo path). Taps that grew an estimate louder
    // than such rx within the block while removing less than 6 dB of it
    // chased something the reference does not explain: the block is
    // filtered again with the taps it started with, and they stay held.
    float estEnergy = 0.0f;
    for (int i = 0; i < n; ++i)
        estEnergy += est[i] * est[i];
    if (step > 0.0f && rxPeak > kNearZone * refPeak && estEnergy > rxEnergy &&
        errEnergy > kGoodEnergy * rxEnergy) {
        w_ = blockStartW_;
        loop = start;
        loop.n = n;
        errEnergy = runSamples(loop);
        unexplainedHold_ = kHoldBlocks;
        step = 0.0f;
        heldBlocks_ = std::min(heldBlocks_ + 1, kMaxHeldBlocks);
    }
    lastErr_ = loop.lastErr;
    lastStep_ = loop.lastStep;
    lastCross_ = loop.lastCross;
    float estPeak = 0.0f;
    for (int i = 0; i < n; ++i)
        estPeak = std::max(estPeak, std::fabs(est[i]));
    std::memmove(hist_.data(), hist_.data() + n, kTaps * sizeof(float));
    std::memmove(histW_.data(), histW_.data() + n, kTaps * sizeof(float));
    refPower_ = spanDot(hist_.data(), hist_.data());

    if (refPower_ > kMinRefPower && rxEnergy > 0.0f) {
        const float ratio = errEnergy / rxEnergy;
        if (!geigel && ratio > jumpLimit) {
            residualJump_ = true;
        } else {
            residualJump_ = false;
            // Falls with convergence at once, rises slowly: near-end speech
            // that slips past must not blind the detector.
            const float r = std::min(ratio, 1.0f);
            if (!geigel && !unexplained)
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
void EchoAdaptiveFilter::guard(float rxEnergy, float errEnergy) {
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
