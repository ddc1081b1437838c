// SPDX-License-Identifier: Apache-2.0
// Call-progress tone unit: generator of the zone's tones and classifier of
// received audio by frequency (Goertzel power at the zone's frequencies) and
// cadence (CadenceMatcher per tone).
#include "call_progress.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "g711.h"

namespace lc::dsp {
namespace {

// Generates a zone's call-progress tones and names the tone heard in received audio. classify cuts
// frames into overlapping windows; analyse compares each window's power at the zone's frequencies
// with its whole energy and yields a mask of fitting tones; decide turns the masks into on and off
// segments, feeds finished ones to the matchers and picks the verdict. Frames must come in stream
// order, since hop sums, segments and matchers carry over between calls. The generator keeps its
// own state, and reset clears both sides.
constexpr double kSampleRate = 8000.0;
// Mean square of a window at -42 dBm0, the weakest tone taken as on.
constexpr double kMinOnMeanSquare = kZeroDbm0Peak * kZeroDbm0Peak / 2.0 * 6.31e-5;
// Shares of the window's energy (1.0 = all of it in the bin).
constexpr float kToneShare = 0.55f;      // a tone's own bins together
constexpr float kComponentShare = 0.12f; // each component; also the limit for stray bins
// Bins closer than this to a component take its leakage.
constexpr int kNearHz = 60;
// Depth of the amplitude modulation of modulated tones.
constexpr double kModulationDepth = 0.5;

constexpr int kDebounceSteps = 2;          // steps that confirm an on/off change
constexpr int kContinuousDialSteps = 100;  // 1 s of steady dial tone
constexpr int kContinuousOtherSteps = 200; // 2 s of another steady zone tone
constexpr int kNoToneSteps = 600;          // 6 s without a zone tone
constexpr int kPassFits = 4;               // fits in a row for busy and congestion
constexpr long kPassWindowCalls = 400;     // ... within this many calls
constexpr int kStrayTonalSegments = 3;     // tone bursts in a row fitting no cadence
constexpr int kFitPercent = 80;            // steps of a segment that must fit a tone

// Tone rows of the analysis arrays.
constexpr int kDial = 0;
// The row number is also the tone's bit in the fit masks and its index in matchers_.
constexpr int kRing = 1;
constexpr int kBusyRow = 2;
constexpr int kCongestionRow = 3;

// With the 80 percent limit, 8 fitting steps of 10 pass and 7 do not. The check on steps keeps an
// empty segment from passing as 0 >= 0.
bool segmentFits(int fitSteps, int steps) {
    return steps > 0 && fitSteps * 100 >= steps * kFitPercent;
}

} // namespace

CallProgressToneUnit::CallProgressToneUnit(std::string_view countryName) : zone_(findToneZone(countryName)) {
    buildBins();
    for (int t = 0; t < kTones; ++t)
        matchers_[t].init(tone(t));
    reset();
}

const ToneDef& CallProgressToneUnit::tone(int t) const {
    const ToneZone& z = kToneZones[zone_];
    switch (t) {
    case kDial:
        return z.dial;
    case kRing:
        return z.ringback;
    case kBusyRow:
        return z.busy;
    default:
        return z.congestion;
    }
}

// Tones that share a frequency share its bin, so each frequency is measured once. The masks are
// eight bits wide, so bin numbers must stay below 8.
void CallProgressToneUnit::addBin(uint16_t hz, uint8_t& own) {
    int found = -1;
    for (int b = 0; b < bins_; ++b)
        if (binHz_[b] == hz)
            found = b;
    if (found < 0 && bins_ < kMaxBins) {
        found = bins_++;
        binHz_[found] = hz;
        const double w = 2.0 * std::numbers::pi * hz / kSampleRate;
        coeffs_.twoCos[found] = static_cast<float>(2.0 * std::cos(w));
        coeffs_.cosW[found] = static_cast<float>(std::cos(w));
        coeffs_.sinW[found] = static_cast<float>(std::sin(w));
        // Each hop is summed with its phase starting at zero. This factor turns the newer hop's
        // sum to its place after the older one; a frequency with whole cycles in a hop needs no
        // turn (1, 0).
        turnRe_[found] = static_cast<float>(std::cos(w * kHop));
        turnIm_[found] = static_cast<float>(-std::sin(w * kHop));
    }
    if (found >= 0)
        own |= static_cast<uint8_t>(1u << found);
}

void CallProgressToneUnit::buildBins() {
    for (int t = 0; t < kTones; ++t) {
        const ToneDef& d = tone(t);
        addBin(d.f1, ownBins_[t]);
        // In a modulated tone f2 is the modulating frequency and not a component, so it gets no
        // bin.
        if (d.f2 != 0 && !d.modulated)
            addBin(d.f2, ownBins_[t]);
    }
    // A bin is near a tone when it lies within kNearHz of one of the tone's
    // components, or of its sidebands when modulated.
    for (int t = 0; t < kTones; ++t) {
        const ToneDef& d = tone(t);
        for (int b = 0; b < bins_; ++b) {
            const int hz = binHz_[b];
            // Modulation puts sidebands at f1 - f2 and f1 + f2: with f1 = 400 and f2 = 25 the
            // spread is 85, so bins from 315 to 485 Hz count as near.
            const int spread = kNearHz + (d.modulated ? d.f2 : 0);
            bool near = std::abs(hz - d.f1) <= spread;
            if (d.f2 != 0 && !d.modulated)
                near = near || std::abs(hz - d.f2) <= kNearHz;
            if (near)
                nearBins_[t] |= static_cast<uint8_t>(1u << b);
        }
    }
}

void CallProgressToneUnit::reset() {
    genTone_ = -1;
    genElement_ = 0;
    genSample_ = 0;
    phase1_ = 0.0;
    phase2_ = 0.0;

    window_.reset();
    // Makes analyse sum the older hop afresh instead of using sums from before the reset.
    olderSumsValid_ = false;
    calls_ = 0;
    segOn_ = false;
    segSteps_ = 0;
    segFits_.fill(0);
    pendingSteps_ = 0;
    pendingFits_ = 0;
    segStartCall_.fill(0);
    segIndex_ = 0;
    quietSteps_ = 0;
    noToneSent_ = false;
    continuousSent_ = false;
    strayTonal_ = 0;
    for (auto& m : matchers_)
        m.reset();
}

// Phases and cadence position survive between calls while the index stays the same, so consecutive
// frames join without a break. Another index starts from the first cadence element, and an index
// without a tone gives silence.
void CallProgressToneUnit::generate(int toneIndex, std::span<int16_t> out) {
    const ToneZone& z = kToneZones[zone_];
    const ToneDef* d = nullptr;
    switch (toneIndex) {
    case kToneDial:
        d = &z.dial;
        break;
    case kToneGone:
        d = &z.congestion;
        break;
    case kToneRingback:
        d = &z.ringback;
        break;
    case kToneBusy:
        d = &z.busy;
        break;
    default:
        break;
    }
    if (toneIndex != genTone_) {
        genTone_ = toneIndex;
        genElement_ = 0;
        genSample_ = 0;
        phase1_ = 0.0;
        phase2_ = 0.0;
    }
    if (d == nullptr) {
        std::fill(out.begin(), out.end(), int16_t{0});
        return;
    }
    // The level applies to each component, so a two-frequency tone can peak at twice this
    // amplitude.
    const double amplitude = kZeroDbm0Peak * std::pow(10.0, d->levelDbm0 / 20.0);
    // Cycles per sample: 400 Hz gives 0.05, one cycle in 20 samples.
    const double step1 = d->f1 / kSampleRate;
    const double step2 = d->f2 / kSampleRate;
    for (auto& sample : out) {
        // Even cadence elements sound and odd ones are pauses; a tone without steps is steady.
        const bool on = d->steps == 0 || (genElement_ % 2) == 0;
        double v = 0.0;
        if (on) {
            const double s1 = std::sin(2.0 * std::numbers::pi * phase1_);
            const double s2 = std::sin(2.0 * std::numbers::pi * phase2_);
            if (d->modulated)
                v = amplitude * s1 * (1.0 + kModulationDepth * s2) / (1.0 + kModulationDepth);
            else
                v = amplitude * (d->f2 != 0 ? s1 + s2 : s1);
        }
        sample = static_cast<int16_t>(std::lround(std::clamp(v, -32767.0, 32767.0)));
        phase1_ += step1;
        // Dropping whole cycles keeps the phase small, so a long tone loses no precision.
        phase1_ -= std::floor(phase1_);
        phase2_ += step2;
        phase2_ -= std::floor(phase2_);
        // Cadence times are in milliseconds, 8 samples each: 500 ms lasts 4000 samples.
        if (d->steps != 0 && ++genSample_ >= d->cadenceMs[genElement_] * 8) {
            genSample_ = 0;
            // Skips zero-length elements; the cadence needs at least one other element for the
            // loop to end.
            do
                genElement_ = (genElement_ + 1) % d->steps;
            while (d->cadenceMs[genElement_] == 0);
        }
    }
}

// Returns kNotReady when the frame completes no window. When it completes several, the first
// verdict beyond kExamining is kept, but the later windows are still analysed so that the segment
// state stays in step.
int CallProgressToneUnit::classify(std::span<const int16_t> frame) {
    ++calls_;
    int answer = kNotReady;
    for (std::size_t at = 0; at < frame.size();) {
        bool due = false;
        at += window_.take(frame.subspan(at), due);
        if (!due)
            continue;
        const int a = analyse();
        if (answer == kNotReady || answer == kExamining)
            answer = a;
    }
    return answer;
}

// Starts a new bank for each hop, so the sums depend on that hop alone and can be reused in the
// next window.
void CallProgressToneUnit::sumHop(int hop, HopSums& out) const {
    std::array<float, kHop> x;
    std::copy_n(window_.hop(hop), kHop, x.begin());
    GoertzelBank<kMaxBins> bank;
    bank.update(coeffs_, x.data(), kHop);
    for (int b = 0; b < bins_; ++b) {
        out.re[b] = bank.real(coeffs_, static_cast<std::size_t>(b));
        out.im[b] = bank.imag(coeffs_, static_cast<std::size_t>(b));
    }
}

int CallProgressToneUnit::analyse() {
    const double energy = window_.energy();
    unsigned fitMask = 0;
    const bool loud = energy / kWindow >= kMinOnMeanSquare;
    HopSums newer;
    if (loud) {
        // After a quiet window or a reset there are no sums to carry over.
        if (!olderSumsValid_)
            sumHop(0, olderSums_);
        sumHop(1, newer);
        std::array<float, kMaxBins> share{};
        // Scales a pure tone in its bin to 1: with amplitude A over N samples the energy is N A A
        // / 2 and the squared sum is N N A A / 4, which is energy times N / 2.
        const double norm = energy * kWindow / 2.0;
        for (int b = 0; b < bins_; ++b) {
            // A complex multiply and add: the newer hop's sum, turned into place, joins the older
            // one to give the sum over the whole window.
            const double re = static_cast<double>(olderSums_.re[b]) +
                              static_cast<double>(turnRe_[b]) * newer.re[b] -
                              static_cast<double>(turnIm_[b]) * newer.im[b];
            const double im = static_cast<double>(olderSums_.im[b]) +
                              static_cast<double>(turnRe_[b]) * newer.im[b] +
                              static_cast<double>(turnIm_[b]) * newer.re[b];
            share[b] = static_cast<float>((re * re + im * im) / norm);
        }
        for (int t = 0; t < kTones; ++t) {
            float own = 0.0f;
            bool ok = true;
            for (int b = 0; b < bins_; ++b) {
                const bool isOwn = (ownBins_[t] >> b) & 1u;
                const bool isNear = (nearBins_[t] >> b) & 1u;
                if (isOwn) {
                    own += share[b];
                    // Each component must be present by itself: shares of 0.50 and 0.08 reach the
                    // joint limit but fail here.
                    ok = ok && share[b] >= kComponentShare;
                } else if (!isNear && share[b] >= kComponentShare) {
                    // A strong bin away from the tone rules it out. Near bins neither add to the
                    // share nor rule it out, as they may hold leakage.
                    ok = false;
                }
            }
            // Several bits may be set, because tones can share frequencies; the cadence then tells
            // them apart.
            if (ok && own >= kToneShare)
                fitMask |= 1u << t;
        }
    }
    // The newer hop is the older one of the next window.
    olderSums_ = newer;
    olderSumsValid_ = loud;
    // Loud audio that fits no tone counts as off, just like silence.
    return decide(fitMask != 0, fitMask);
}

// Must run while segOn_ and segSteps_ still describe the segment that ends. Each matcher gets the
// segment, with its own answer on whether it fitted; then the run of stray bursts is updated.
void CallProgressToneUnit::closeSegment() {
    bool tonal = false;
    for (int t = 0; t < kTones; ++t) {
        const bool fits = segOn_ && segmentFits(segFits_[t], segSteps_);
        tonal = tonal || fits;
        matchers_[t].closeSegment(segOn_, fits, segSteps_);
    }
    if (segOn_ && tonal && segSteps_ < kContinuousDialSteps) {
        int best = 0;
        for (const auto& m : matchers_)
            best = std::max(best, m.closedCount());
        // A burst is stray when no matcher has two closed fits after it; one such matcher clears
        // the run.
        strayTonal_ = best >= 2 ? 0 : strayTonal_ + 1;
    } else if (!segOn_) {
        int best = 0;
        for (const auto& m : matchers_)
            best = std::max(best, m.closedCount());
        // A pause can complete a match too, so it may clear the run, but it never lengthens it.
        if (best >= 2)
            strayTonal_ = 0;
    }
}

// Runs once per window. Verdicts are tried in a fixed order: long quiet, steady tone, cadence,
// stray bursts; the first that applies is returned.
int CallProgressToneUnit::decide(bool on, unsigned fitMask) {
    // Follow on/off segments; a change counts once kDebounceSteps agree.
    if (on == segOn_) {
        // A change that did not last is counted into the current segment: 20 steps, one odd step
        // and a return make 22. The odd step adds no fits.
        segSteps_ += 1 + pendingSteps_;
        pendingSteps_ = 0;
        pendingFits_ = 0;
        for (int t = 0; t < kTones; ++t)
            if ((fitMask >> t) & 1u)
                ++segFits_[t];
    } else {
        ++pendingSteps_;
        // Only tones that fitted all the pending steps are credited to the new segment.
        pendingFits_ = (pendingSteps_ == 1) ? fitMask : (pendingFits_ & fitMask);
        if (pendingSteps_ >= kDebounceSteps) {
            closeSegment();
            segOn_ = on;
            segSteps_ = pendingSteps_;
            for (int t = 0; t < kTones; ++t)
                segFits_[t] = ((pendingFits_ >> t) & 1u) ? pendingSteps_ : 0;
            pendingSteps_ = 0;
            pendingFits_ = 0;
            continuousSent_ = false;
            ++segIndex_;
            // Dated back to the first pending step: with one step per call, a change confirmed at
            // call 50 began at 49.
            segStartCall_[segIndex_ % segStartCall_.size()] = calls_ - (kDebounceSteps - 1);
        }
    }

    if (on) {
        quietSteps_ = 0;
        noToneSent_ = false;
    } else if (++quietSteps_ >= kNoToneSteps && !noToneSent_) {
        // Sent once per quiet stretch; a single step with a tone arms it again.
        noToneSent_ = true;
        return kNoTone;
    }

    // Steady tones.
    if (segOn_ && !continuousSent_) {
        // Applies only where the zone's dial tone has no cadence; a cadenced one is left to its
        // matcher below.
        if (matchers_[kDial].elements() == 0 && segSteps_ >= kContinuousDialSteps &&
            segmentFits(segFits_[kDial], segSteps_)) {
            continuousSent_ = true;
            return kDialTone;
        }
        if (segSteps_ >= kContinuousOtherSteps) {
            continuousSent_ = true;
            return kUnknownTone;
        }
    }

    // Cadenced tones, most urgent first.
    static constexpr std::array<int, kTones> order{kBusyRow, kCongestionRow, kRing, kDial};
    for (const int t : order) {
        const CadenceMatcher& m = matchers_[t];
        if (m.elements() == 0)
            continue;
        const bool fits = segOn_ && segmentFits(segFits_[t], segSteps_);
        const int n = m.count(segOn_, fits, segSteps_);
        const bool urgent = t == kBusyRow || t == kCongestionRow;
        // Tones other than busy and congestion need one pass through their cadence, and at least
        // two fits.
        const int need = urgent ? kPassFits : std::max(2, m.elements());
        if (n < need)
            continue;
        if (urgent) {
            // The first of the fits began this many segments ago.
            const int back = n > m.closedCount() ? need - 1 : need;
            // The running segment may be the last fit: with need 4 and segIndex_ 10 the first is
            // then segment 7, otherwise 6. Adding 64 keeps the index from going negative early on;
            // the array's size must divide 64 for the slot to stay right.
            const size_t slot = static_cast<size_t>(segIndex_ - back + 64) % segStartCall_.size();
            // Fits spread over too many calls give no verdict, and the next tone is tried.
            if (calls_ - segStartCall_[slot] > kPassWindowCalls)
                continue;
        }
        // All matchers start over, so the same segments cannot also report another tone and a
        // repeat needs a new run of fits.
        for (auto& other : matchers_)
            other.reset();
        strayTonal_ = 0;
        switch (t) {
        case kBusyRow:
            return kBusy;
        case kCongestionRow:
            return kCongestion;
        case kRing:
            return kRingback;
        default:
            return kDialTone;
        }
    }
    if (strayTonal_ >= kStrayTonalSegments) {
        // The next report needs a full new run of stray bursts.
        strayTonal_ = 0;
        return kUnknownTone;
    }
    return kExamining;
}

} // namespace lc::dsp
