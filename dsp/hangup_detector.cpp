// SPDX-License-Identifier: Apache-2.0
// Hang-up detector: pure-tone segments found by linear prediction, their
// cadence followed cycle by cycle.
#include "hangup_detector.h"

#include <algorithm>
#include <cmath>

#include "g711.h"
#include "goertzel.h"

namespace lc::dsp {
namespace {

// Mean square of a 20 ms window at -40 dBm0.
constexpr double kMinMeanSquare = kZeroDbm0Peak * kZeroDbm0Peak / 2.0 * 1.0e-4;
constexpr double kMinGain = 100.0;  // prediction gain of a tone (20 dB), as a power ratio
constexpr float kSamePrint = 0.02f; // reflection-coefficient distance within one tone
constexpr int kDebounceSteps = 2;
constexpr int kMinOnSteps = 15;      // 150 ms
constexpr int kMinOffSteps = 10;     // 100 ms
constexpr int kMaxPeriodSteps = 200; // 2 s on + off
constexpr int kTolerancePercent = 20;
constexpr int kMinToleranceSteps = 4;
constexpr int kStepsPerSecond = 100;

// The analysis window's Hann taps, one table for every detector.
constexpr int kTaps = 160;
constexpr std::array<float, kTaps> MakeHann() {
    std::array<float, kTaps> w{};
    for (int n = 0; n < kTaps; ++n)
        w[n] = static_cast<float>(0.5 - 0.5 * ConstCos(2.0 * kPi * (n + 0.5) / kTaps));
    return w;
}
constexpr std::array<float, kTaps> kHann = MakeHann();

bool closeSteps(int x, int y) {
    const int tol = std::max(kMinToleranceSteps, std::max(x, y) * kTolerancePercent / 100);
    return std::abs(x - y) <= tol;
}

} // namespace

HangupDetector::HangupDetector(int setting, unsigned flags)
    : setting_(std::clamp(setting, 1, 9)), flags_(flags) {
    reset();
}

void HangupDetector::reset() {
    window_.reset();
    segOn_ = false;
    segSteps_ = 0;
    pendingSteps_ = 0;
    haveOn_ = false;
    lastOnSteps_ = 0;
    cycles_ = 0;
    run_ = 0;
}

bool HangupDetector::process(std::span<const int16_t> frame) {
    bool fired = false;
    for (std::size_t at = 0; at < frame.size();) {
        bool due = false;
        at += window_.take(frame.subspan(at), due);
        if (due && step()) {
            fired = true;
            segSteps_ = 0;
            haveOn_ = false;
            cycles_ = 0;
            run_ = 0;
        }
    }
    return fired;
}

// Order-4 autocorrelation LPC of the Hann-windowed frame; true when the frame
// is loud enough and predictable enough to be a tone. The autocorrelation
// runs in single precision over eight partial sums per lag (the window is
// 160 samples of 16-bit audio: its rounding is far below the thresholds
// here); the recursion stays in double.
bool HangupDetector::analyse(Print& print) const {
    if (window_.energy() / kWindow < kMinMeanSquare)
        return false;
    // kOrder zeros, then the windowed frame: every lag reads x[n - k] without a bound check.
    alignas(32) std::array<float, kOrder + kWindow> padded{};
    float* x = padded.data() + kOrder;
    window_.copyTo(x);
    static_assert(kTaps == kWindow);
    for (int n = 0; n < kWindow; ++n)
        x[n] *= kHann[n];
    static_assert(kWindow % kLanes == 0);
    std::array<std::array<float, kLanes>, kOrder + 1> part{};
    for (int n = 0; n < kWindow; n += kLanes)
        for (int k = 0; k <= kOrder; ++k)
            for (int j = 0; j < kLanes; ++j)
                part[k][j] += x[n + j] * x[n + j - k];
    std::array<double, kOrder + 1> r{};
    for (int k = 0; k <= kOrder; ++k)
        for (int j = 0; j < kLanes; ++j)
            r[k] += part[k][j];
    if (r[0] <= 0.0)
        return false;
    // Levinson-Durbin; a[0] = 1.
    std::array<double, kOrder + 1> a{1.0};
    double err = r[0] * (1.0 + 1e-9);
    for (int i = 1; i <= kOrder; ++i) {
        double acc = r[i];
        for (int j = 1; j < i; ++j)
            acc += a[j] * r[i - j];
        const double k = -acc / err;
        if (i <= kPrintOrder)
            print.k[i - 1] = static_cast<float>(k);
        std::array<double, kOrder + 1> prev = a;
        for (int j = 1; j < i; ++j)
            a[j] = prev[j] + k * prev[i - j];
        a[i] = k;
        err *= (1.0 - k * k);
        if (err <= 0.0)
            err = r[0] * 1e-12;
    }
    // Prediction gain r0 / err of at least kMinGain.
    return r[0] >= kMinGain * err;
}

float HangupDetector::distance(const Print& x, const Print& y) {
    float d = 0.0f;
    for (int i = 0; i < kPrintOrder; ++i)
        d += std::fabs(x.k[i] - y.k[i]);
    return d;
}

bool HangupDetector::cycleShapeOk(const Cycle& c) const {
    if (c.onSteps + c.offSteps > kMaxPeriodSteps)
        return false;
    // Busy, congestion and disconnect tones are about even; ringback-like
    // cadences (short on, long off) and the fax calling tone are not.
    const int ratio = (flags_ & kFlagSouthKorea) ? 4 : 2;
    return c.onSteps <= ratio * c.offSteps && c.offSteps <= ratio * c.onSteps;
}

bool HangupDetector::sameCycle(const Cycle& x, const Cycle& y) {
    return closeSteps(x.onSteps, y.onSteps) && closeSteps(x.offSteps, y.offSteps) &&
           distance(x.print, y.print) <= kSamePrint;
}

// A segment ended; true when it completed the cycle that makes a disconnect.
bool HangupDetector::closeSegment() {
    if (segOn_) {
        haveOn_ = segSteps_ >= kMinOnSteps;
        lastOnSteps_ = segSteps_;
        lastOnPrint_ = segPrint_;
        if (!haveOn_) {
            cycles_ = 0;
            run_ = 0;
        }
        return false;
    }
    if (!haveOn_)
        return false;
    haveOn_ = false;
    const Cycle c{lastOnSteps_, segSteps_, lastOnPrint_};
    if (segSteps_ < kMinOffSteps || !cycleShapeOk(c)) {
        cycles_ = 0;
        run_ = 0;
        return false;
    }
    const bool lag1 = cycles_ >= 1 && sameCycle(c, history_[0]);
    const bool lag2 = (flags_ & kFlagSouthKorea) && cycles_ >= 2 && sameCycle(c, history_[1]);
    run_ = (lag1 || lag2) ? run_ + 1 : 1;
    history_[1] = history_[0];
    history_[0] = c;
    cycles_ = std::min(cycles_ + 1, 2);
    return run_ >= setting_;
}

bool HangupDetector::step() {
    Print print;
    bool on = analyse(print);
    if (on && segOn_ && distance(print, segPrint_) > kSamePrint)
        on = false; // another sound than the tone of this segment
    if (on == segOn_) {
        segSteps_ += 1 + pendingSteps_;
        pendingSteps_ = 0;
    } else {
        // A tone that starts must keep its predictor while it is confirmed.
        if (!segOn_ && pendingSteps_ > 0 && distance(print, pendingPrint_) > kSamePrint)
            pendingSteps_ = 0;
        if (pendingSteps_ == 0)
            pendingPrint_ = print;
        ++pendingSteps_;
        if (pendingSteps_ >= kDebounceSteps) {
            const bool fired = closeSegment();
            segOn_ = on;
            segSteps_ = pendingSteps_;
            segPrint_ = pendingPrint_;
            pendingSteps_ = 0;
            if (fired)
                return true;
        }
    }
    // A steady tone of setting_ seconds.
    return segOn_ && segSteps_ >= setting_ * kStepsPerSecond;
}

} // namespace lc::dsp
