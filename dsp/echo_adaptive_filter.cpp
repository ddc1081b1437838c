// SPDX-License-Identifier: Apache-2.0
// Two-path NLMS echo filter. The adaptive taps adapt on pre-emphasised
// signals (speech is mostly low-frequency; whitening it speeds
// convergence), the echo estimates use the plain reference; the foreground
// taps, fixed within a block, make the output. The sample loops are built
// twice, for AVX2/FMA and for the baseline, and picked at load time (GCC
// target_clones; not in sanitizer builds, whose runtimes start after the
// clone resolver runs).
#include "echo_adaptive_filter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "block_sums.h"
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
// NLMS step: kStep, kFineStep once the residual is 15 dB below rx (less
// misadjustment from line noise). From 6 dB below rx on, the step follows
// the echo estimate: scaled by its share over the near end's background, so
// that blocks whose echo lies under the background (a quiet far end on a
// quiet echo path) barely move the taps, which they could only teach the
// background.
constexpr float kStep = 0.6f;
constexpr float kFineStep = 0.3f;
constexpr float kMinExcess = 0.05f;
constexpr float kMaxPreEmphasis = 0.95f;
constexpr float kPreEmphasisRate = 0.2f; // per block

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
// kMinJumpRatio of rx, means near-end speech (or a changed echo path).
constexpr float kJumpFactor = 16.0f;
constexpr float kMinJumpRatio = 0.02f;
constexpr float kNearZone = 0.35f;   // rx / reference peak from which a block's estimate is checked
constexpr float kGoodEnergy = 0.25f; // residual 6 dB below rx
// Transfer of the adaptive taps to the foreground: a residual at least
// kTransferMargin below the foreground's and kRemoved below rx, over the
// probe and over the block, kTransferBlocks blocks in a row.
constexpr float kTransferMargin = 0.8f;   // 1 dB
constexpr float kRemoved = 0.5f;          // the adaptive taps remove at least 3 dB of rx
constexpr float kWorseThanNothing = 2.0f; // the foreground's residual 3 dB above rx
constexpr int kWorseBlocks = 3;
constexpr int kTransferBlocks = 3;
// Mu-law quantisation noise of rx relative to rx (38 dB below): left in
// the residual of any linear canceller, and taken out of the background
// estimate so that the comfort noise does not copy it.
constexpr float kUlawNoise = 1.6e-4f;
constexpr int kProbe = 16; // samples of each block filtered with the adaptive taps held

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
    // Foreground taps, or null: their estimate of each sample goes to fgEst.
    const float* fg;
    float* fgEst;
};

[[gnu::always_inline]] inline float sum8(V8 v) {
    return ((v[0] + v[1]) + (v[2] + v[3])) + ((v[4] + v[5]) + (v[6] + v[7]));
}

// The helpers below are inlined so that each clone of the sample loop
// compiles them for its own target.

// 32 taps' worth of a signal: four 8-float vectors.
struct Quad {
    V8 v[4];
};
[[gnu::always_inline]] inline Quad loadQuad(const float* p) {
    return {{load(p), load(p + 8), load(p + 16), load(p + 24)}};
}

// taps . x over the span in four partial sums, 32 taps at a time: four
// accumulators keep the multiply-add chains short.
struct SpanSum {
    V8 part[4] = {};
    [[gnu::always_inline]] void add(const Quad& taps, const Quad& x) {
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j)
            part[j] += taps.v[j] * x.v[j];
    }
    [[gnu::always_inline]] float total() const {
        return sum8((part[0] + part[1]) + (part[2] + part[3]));
    }
};

// w . x over the span. With fg, also fg . x into fgDot, summed in the same
// order, in the same pass over x.
[[gnu::always_inline]] inline float dot(const float* w, const float* x, const float* fg = nullptr,
                                        float* fgDot = nullptr) {
    SpanSum a, f;
    for (int k = 0; k < kTaps; k += 32) {
        const Quad xq = loadQuad(x + k);
        a.add(loadQuad(w + k), xq);
        if (fg)
            f.add(loadQuad(fg + k), xq);
    }
    if (fg)
        *fgDot = f.total();
    return a.total();
}

// w += g xw.
[[gnu::always_inline]] inline void update(float* w, const float* xw, float g) {
    const V8 gv = {g, g, g, g, g, g, g, g};
    for (int k = 0; k < kTaps; k += 8)
        store(w + k, load(w + k) + gv * load(xw + k));
}

// w += g xw, then w . x with the updated taps: one pass over the taps where
// update() and dot() would take two. With fg, also fg . x as dot() takes it.
// The foreground's products fill the wait on the adaptive chain: each
// sample's update needs the previous sample's estimate.
[[gnu::always_inline]] inline float updateDot(float* w, const float* xw, float g, const float* x,
                                              const float* fg, float* fgDot) {
    const V8 gv = {g, g, g, g, g, g, g, g};
    SpanSum a, f;
    for (int k = 0; k < kTaps; k += 32) {
        Quad wq = loadQuad(w + k);
        const Quad xwq = loadQuad(xw + k);
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            wq.v[j] = wq.v[j] + gv * xwq.v[j];
            store(w + k + 8 * j, wq.v[j]);
        }
        const Quad xq = loadQuad(x + k);
        a.add(wq, xq);
        if (fg)
            f.add(loadQuad(fg + k), xq);
    }
    if (fg)
        *fgDot = f.total();
    return a.total();
}

// Two taps' vectors of 8 floats, and partial sums over the span in two
// accumulators, for the passes that take two samples at once.
struct Pair {
    V8 v[2];
};
[[gnu::always_inline]] inline Pair loadPair(const float* p) {
    return {{load(p), load(p + 8)}};
}
struct PairSum {
    V8 part[2] = {};
    [[gnu::always_inline]] void add(const Pair& taps, const Pair& x) {
        part[0] += taps.v[0] * x.v[0];
        part[1] += taps.v[1] * x.v[1];
    }
    [[gnu::always_inline]] float total() const { return sum8(part[0] + part[1]); }
};

// One pass for two samples: with adapt, w += g0 xw0 + g1 xw1 (xw1 = xw0 + 1,
// the next sample's), then w . x and w . (x + 1), the estimates of the two
// samples after them, into y and z; with fg, fg . x and fg . (x + 1) into
// fgOut[0] and [1].
[[gnu::always_inline]] inline void pairPass(float* w, const float* xw0, float g0, float g1, bool adapt,
                                            const float* x, const float* fg, float* fgOut, float& y,
                                            float& z) {
    const V8 g0v = {g0, g0, g0, g0, g0, g0, g0, g0};
    const V8 g1v = {g1, g1, g1, g1, g1, g1, g1, g1};
    PairSum a, b, f0, f1;
    for (int k = 0; k < kTaps; k += 16) {
        Pair wp = loadPair(w + k);
        if (adapt) {
            const Pair p = loadPair(xw0 + k), q = loadPair(xw0 + 1 + k);
            for (int j = 0; j < 2; ++j) {
                wp.v[j] = (wp.v[j] + g0v * p.v[j]) + g1v * q.v[j];
                store(w + k + 8 * j, wp.v[j]);
            }
        }
        const Pair x0 = loadPair(x + k), x1 = loadPair(x + 1 + k);
        a.add(wp, x0);
        b.add(wp, x1);
        if (fg) {
            const Pair fp = loadPair(fg + k);
            f0.add(fp, x0);
            f1.add(fp, x1);
        }
    }
    y = a.total();
    z = b.total();
    if (fg) {
        fgOut[0] = f0.total();
        fgOut[1] = f1.total();
    }
}

// The scalar part of sample i, given its estimate y: its residual, and the
// tap update gain it asks for (0 without adaptation).
[[gnu::always_inline]] inline float sampleGain(SampleLoop& s, int i, float y, float& errEnergy) {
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
    const float g = s.step > 0.0f ? norm * ew : 0.0f;
    s.lastErr = e;
    s.lastStep = g;
    s.lastCross = s.cross;
    return g;
}

// Filters and adapts n samples; returns the energy of the residual and
// updates powerW and lastErr. Samples go two at a time through one pass
// over the taps: the second one's estimate is the first's taps applied to
// it plus the first's update, g0 (xw0 . x1), where xw0 . x1 (the lag-one
// product of the two references over the span) is kept as a running sum;
// the pass then applies both updates and takes the next two estimates (and
// with fg the foreground's estimates of them too). The last samples go one
// at a time, their next estimate taken in the pass that applies the update.
LC_TARGET_CLONES float runSamples(SampleLoop& s) {
    float errEnergy = 0.0f;
    const bool adapt = s.step > 0.0f;
    int i = 0;
    float y = 0.0f;
    if (s.n >= 4) {
        float z = 0.0f;
        pairPass(s.w, s.histW + 1, 0.0f, 0.0f, false, s.hist + 1, s.fg, s.fgEst, y, z);
        float lagOne = dot(s.histW + 1, s.hist + 2); // xw of sample 0 . x of sample 1
        for (; i + 3 < s.n; i += 2) {
            const float g0 = sampleGain(s, i, y, errEnergy);
            const float y1 = z + g0 * lagOne;
            lagOne += s.histW[i + kTaps + 1] * s.hist[i + kTaps + 2] - s.histW[i + 1] * s.hist[i + 2];
            const float g1 = sampleGain(s, i + 1, y1, errEnergy);
            lagOne += s.histW[i + kTaps + 2] * s.hist[i + kTaps + 3] - s.histW[i + 2] * s.hist[i + 3];
            pairPass(s.w, s.histW + i + 1, g0, g1, adapt, s.hist + i + 3, s.fg,
                     s.fg ? s.fgEst + i + 2 : nullptr, y, z);
        }
    } else if (s.n > 0) {
        y = dot(s.w, s.hist + 1, s.fg, s.fgEst);
    }
    for (; i < s.n; ++i) {
        const float g = sampleGain(s, i, y, errEnergy);
        const float* x = s.hist + i + 1;
        const float* xw = s.histW + i + 1;
        const bool more = i + 1 < s.n;
        float* fgNext = s.fg ? s.fgEst + i + 1 : nullptr;
        if (adapt) {
            if (more)
                y = updateDot(s.w, xw, g, x + 1, s.fg, fgNext);
            else
                update(s.w, xw, g);
        } else if (more) {
            y = dot(s.w, x + 1, s.fg, fgNext);
        }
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
    fg_.fill(0.0f);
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
    adaptiveRatio_ = 1.0f;
    adaptiveEstMeanSquare_ = 0.0f;
    adaptiveErrMeanSquare_ = 0.0f;
    background_.reset();
    residualJump_ = false;
    betterBlocks_ = 0;
    worseBlocks_ = 0;
}

void EchoAdaptiveFilter::process(const float* rx, const float* ref, int n, float* err, float* est) {
    n = std::clamp(n, 0, kMaxBlock);
    if (n == 0)
        return; // no block: nothing moves, the hangovers included
    // Pre-emphasis follows the reference's first autocorrelation
    // coefficient: about 0.9 for speech, 0 for white noise.
    const float r0 = BlockEnergy(ref, n);
    const float r1 = ref[0] * lastRef_ + BlockDot(ref + 1, ref, n - 1);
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
    const float rxPeak = peakAbs(rx, n);
    const float rxEnergy = BlockEnergy(rx, n);
    const bool converged = residualRatio_ < kConvergedRatio;
    const float threshold =
        converged ? std::max(kGeigelFloor, kGeigelMargin * echoPeakRatio_) : kGeigelUnknown;
    if (rxPeak > threshold * refPeak)
        dtHold_ = kHoldBlocks;
    else if (dtHold_ > 0)
        --dtHold_;
    const bool geigel = dtHold_ > 0;

    if (refPeak == 0.0f) {
        // Nothing sent over the whole span (mu-law silence decodes to 0): the
        // estimate is exactly zero and nothing adapts.
        std::copy(rx, rx + n, err);
        std::fill(est, est + n, 0.0f);
        lastErr_ = n > 0 ? rx[n - 1] : lastErr_;
        if (n > 0)
            background_.add(std::max(0.0f, rxEnergy - kUlawNoise * rxEnergy) / static_cast<float>(n));
        lastStep_ = 0.0f;
        lastCross_ = 0.0f;
        std::memmove(hist_.data(), hist_.data() + n, kTaps * sizeof(float));
        std::memmove(histW_.data(), histW_.data() + n, kTaps * sizeof(float));
        refPower_ = 0.0f;
        return;
    }
    // The span's energy before this block's samples is the one the last
    // block left (zero after reset).
    const float refBefore = refPower_;
    const float powerW = spanDot(histW_.data(), histW_.data());
    const float cross = spanDot(histW_.data(), hist_.data());

    // The adaptive filter adapts on every block the reference is active,
    // double talk or not: the foreground keeps the output while it is off.
    if (unexplainedHold_ > 0)
        --unexplainedHold_;
    const bool unexplained = unexplainedHold_ > 0;
    float step = 0.0f;
    if (refBefore > kMinRefPower && !unexplained) {
        step = adaptiveRatio_ < kConvergedRatio ? kFineStep : kStep;
        if (adaptiveRatio_ < kGoodEnergy) {
            const float echo = adaptiveEstMeanSquare_;
            const float background = background_.meanSquare();
            step *= echo / (echo + background + 1.0f);
            if (adaptiveRatio_ < kConvergedRatio && adaptiveErrMeanSquare_ > 0.0f)
                step *= std::max(kMinExcess, 1.0f - background / adaptiveErrMeanSquare_);
        }
    }
    // Written for the n samples by the runs below before they are read.
    std::array<float, kMaxBlock> adaptiveErr;
    std::array<float, kMaxBlock> adaptiveEst;
    blockStartW_ = w_;
    // The adaptive taps' run also takes the foreground's estimate (fg_ is
    // fixed for the block), the output.
    const SampleLoop start{
        w_.data(),  hist_.data(), histW_.data(), rx,    adaptiveErr.data(), adaptiveEst.data(),
        n,          step,         powerW,        cross, lastErr_,           lastStep_,
        lastCross_, preEmphasis_, fg_.data(),    est};
    // The first kProbe samples run with the taps held: there the adaptive
    // taps and the foreground's are judged alike, with taps fixed (over the
    // rest of the block the adaptive taps also follow the signal, which
    // flatters them on speech).
    const int probe = std::min(n, kProbe);
    SampleLoop loop = start;
    loop.n = probe;
    loop.step = 0.0f;
    float adaptiveEnergy = runSamples(loop);
    const float probeAdaptive = adaptiveEnergy;
    loop.hist += probe;
    loop.histW += probe;
    loop.rx += probe;
    loop.err += probe;
    loop.est += probe;
    loop.n = n - probe;
    loop.step = step;
    loop.fgEst += probe;
    adaptiveEnergy += runSamples(loop);

    // The output: the foreground's estimate and residual.
    for (int i = 0; i < n; ++i)
        err[i] = rx[i] - est[i];
    float errEnergy = BlockEnergy(err, n);
    float estPeak = peakAbs(est, n);
    const float foregroundEnergy = errEnergy;
    const float probeErr = BlockEnergy(err, probe);
    if (errEnergy > kWorseThanNothing * rxEnergy) {
        // Taps of an echo path that has changed or gone make rx louder:
        // the block goes out as it came in.
        std::copy(rx, rx + n, err);
        std::fill(est, est + n, 0.0f);
        errEnergy = rxEnergy;
        estPeak = 0.0f;
    }
    // Near-end signal the reference does not explain, under a loud
    // reference (a caller's tones under a 0 dBm0 prompt, no or a weak echo
    // path): taps that grew an estimate louder than such rx within the block
    // while removing less than 6 dB of it chased it. The block is filtered
    // again with the taps it started with, and they stay held a while, so
    // such a signal never reaches the foreground.
    const float adaptiveEstEnergy = BlockEnergy(adaptiveEst.data(), n);
    if (step > 0.0f && rxPeak > kNearZone * refPeak && adaptiveEstEnergy > rxEnergy &&
        adaptiveEnergy > kGoodEnergy * rxEnergy) {
        w_ = blockStartW_;
        loop = start;
        loop.step = 0.0f;
        loop.fg = nullptr;
        adaptiveEnergy = runSamples(loop);
        unexplainedHold_ = kHoldBlocks;
    }
    lastErr_ = loop.lastErr;
    lastStep_ = loop.lastStep;
    lastCross_ = loop.lastCross;
    if (n > 0) {
        adaptiveEstMeanSquare_ = adaptiveEstEnergy / static_cast<float>(n);
        adaptiveErrMeanSquare_ = adaptiveEnergy / static_cast<float>(n);
        background_.add(std::max(0.0f, errEnergy - kUlawNoise * rxEnergy) / static_cast<float>(n));
    }
    std::memmove(hist_.data(), hist_.data() + n, kTaps * sizeof(float));
    std::memmove(histW_.data(), histW_.data() + n, kTaps * sizeof(float));
    refPower_ = spanDot(hist_.data(), hist_.data());

    if (refPower_ > kMinRefPower && rxEnergy > 0.0f) {
        const float ratio = errEnergy / rxEnergy;
        const float jumpLimit = std::max(kJumpFactor * residualRatio_, kMinJumpRatio);
        residualJump_ = !geigel && ratio > jumpLimit;
        // Falls with convergence at once, rises slowly: near-end speech
        // that slips past must not blind the detector.
        if (!residualJump_ && !geigel && !unexplained) {
            const float r = std::min(ratio, 1.0f);
            residualRatio_ += (r < residualRatio_ ? 0.1f : 0.005f) * (r - residualRatio_);
        }
        // Echo peak ratio: the largest seen in blocks the foreground handles
        // well, slowly forgotten so a quieter echo path lowers it again.
        if (!geigel && !unexplained && ratio < kGoodEnergy && refPeak > 0.0f)
            echoPeakRatio_ = std::max(estPeak / refPeak, echoPeakRatio_ * kPeakDecay);
        const float adaptive = std::min(adaptiveEnergy / rxEnergy, 1.0f);
        adaptiveRatio_ += (adaptive < adaptiveRatio_ ? 0.1f : 0.02f) * (adaptive - adaptiveRatio_);
        const float probeRx = BlockEnergy(rx, probe);
        transfer(rxEnergy, foregroundEnergy, adaptiveEnergy, probeRx, probeErr, probeAdaptive);
    }
}

// The adaptive taps become the foreground's when they have done clearly
// better for kTransferBlocks blocks in a row: at the start, after a changed
// echo path, and as they refine. In double talk they chase the near end and
// do worse than the foreground, whose taps then stay.
void EchoAdaptiveFilter::transfer(float rxEnergy, float errEnergy, float adaptiveEnergy, float probeRx,
                                  float probeErr, float probeAdaptive) {
    const bool better = probeAdaptive < kTransferMargin * probeErr && probeAdaptive < kRemoved * probeRx &&
                        adaptiveEnergy < kRemoved * rxEnergy;
    betterBlocks_ = better ? betterBlocks_ + 1 : 0;
    // A foreground that has made rx louder for kWorseBlocks blocks in a row
    // models an echo path that is gone or changed: it gives way to the
    // adaptive taps if they do better, else to no estimate at all until
    // they have learnt the new path.
    worseBlocks_ = errEnergy > kWorseThanNothing * rxEnergy ? worseBlocks_ + 1 : 0;
    if (worseBlocks_ >= kWorseBlocks) {
        if (adaptiveEnergy < errEnergy)
            fg_ = w_;
        else
            fg_.fill(0.0f);
        worseBlocks_ = 0;
    }
    if (betterBlocks_ >= kTransferBlocks) {
        fg_ = w_;
        betterBlocks_ = 0;
    }
}

} // namespace lc::dsp
