// SPDX-License-Identifier: Apache-2.0
// Call-progress tone unit against spandsp's tone generator: every zone's
// busy, ringback and dial tone made by spandsp from the E.180 plans typed in
// e180_plans.h, passed through G.711 and classified; and the unit's own
// tones measured (frequency, cadence) against the same plans.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "call_progress.h"
#include "e180_plans.h"
#include "spandsp_signals.h"
#include "tone_zones.h"

namespace {

using lc::dsp::CallProgressToneUnit;

constexpr int kRate = 8000;
constexpr int kFrame = 80;
constexpr int kBusyDeadlineMs = 3000; // busy must pass within this time
constexpr int kRingDeadlineMs = 8000;
constexpr int kDialDeadlineMs = 3000;
constexpr int kLevelDbm0 = -20;             // received tone level per component
constexpr double kCadenceToleranceMs = 2.0; // generated cadence, exact to a sample or two
constexpr double kMinToneShare = 0.95;      // energy of generated tones at their frequencies

// spandsp tone generator for one E.180 tone; returns ms of audio in
// 16-bit linear, after a G.711 mu-law round trip like a line.
std::vector<int16_t> spandspTone(const e180::Tone& t, int ms, int level = kLevelDbm0) {
    const bool continuous = t.cadence[0] == 0;
    // tone_gen takes four cadence values; longer E.180 cadences are not needed here.
    const int d1 = continuous ? ms + 1000 : t.cadence[0];
    const int f2 = t.f2;
    const int l2 = f2 < 0 ? 50 : level; // AM depth in percent
    const lc::test::ToneGenTone tone{
        t.f1,
        level,
        f2,
        l2,
        {d1, continuous ? 0 : t.cadence[1], continuous ? 0 : t.cadence[2], continuous ? 0 : t.cadence[3]}};
    return lc::test::viaUlaw(lc::test::toneGen(tone, static_cast<size_t>(ms) * kRate / 1000));
}

struct Answers {
    int firstMs = -1;         // time of the first answer equal to wanted
    bool otherUrgent = false; // busy or congestion seen when not wanted
    std::vector<int> seen;
};

Answers classifyAll(CallProgressToneUnit& unit, const std::vector<int16_t>& audio, int wanted) {
    Answers a;
    for (size_t at = 0; at + kFrame <= audio.size(); at += kFrame) {
        const int r = unit.classify(std::span<const int16_t>(audio.data() + at, kFrame));
        if (r > 0 && r != CallProgressToneUnit::kExamining)
            a.seen.push_back(r);
        if (r == wanted && a.firstMs < 0)
            a.firstMs = static_cast<int>((at + kFrame) * 1000 / kRate);
        if (r != wanted && (r == CallProgressToneUnit::kBusy || r == CallProgressToneUnit::kCongestion))
            a.otherUrgent = true;
    }
    return a;
}

// Quiet line then the tone: the unit sees the tone start as the tick would.
std::vector<int16_t> afterQuiet(std::vector<int16_t> tone) {
    std::vector<int16_t> audio(kRate / 2, 0);
    audio.insert(audio.end(), tone.begin(), tone.end());
    return audio;
}

class ZoneTest : public ::testing::TestWithParam<int> {
  protected:
    const e180::Plan& plan() const { return e180::kPlans[GetParam()]; }
};

// ms of the zone's tone after a quiet line: the wanted answer comes within
// deadlineMs of the tone's start, and no other urgent answer at all.
void expectAnswerWithin(const e180::Plan& p, const e180::Tone& t, int ms, int wanted, int deadlineMs) {
    CallProgressToneUnit unit(p.name);
    const auto a = classifyAll(unit, afterQuiet(spandspTone(t, ms)), wanted);
    ASSERT_GE(a.firstMs, 0) << p.name;
    EXPECT_LE(a.firstMs - 500, deadlineMs) << p.name;
    EXPECT_FALSE(a.otherUrgent) << p.name;
}

TEST_P(ZoneTest, BusyToneIsBusyWithinThreeSeconds) {
    expectAnswerWithin(plan(), plan().busy, 6000, CallProgressToneUnit::kBusy, kBusyDeadlineMs);
}

TEST_P(ZoneTest, BusyToneAtLowLevelIsBusy) {
    CallProgressToneUnit unit(plan().name);
    const auto a =
        classifyAll(unit, afterQuiet(spandspTone(plan().busy, 6000, -36)), CallProgressToneUnit::kBusy);
    EXPECT_GE(a.firstMs, 0) << plan().name;
}

TEST_P(ZoneTest, RingbackIsRingbackAndNeverBusy) {
    expectAnswerWithin(plan(), plan().ringback, 14000, CallProgressToneUnit::kRingback, kRingDeadlineMs);
}

TEST_P(ZoneTest, DialToneIsDialToneAndNeverBusy) {
    expectAnswerWithin(plan(), plan().dial, 5000, CallProgressToneUnit::kDialTone, kDialDeadlineMs);
}

// Segments of generated output, ms: off is 8 or more exact zeros in a row
// (a sine only touches zero for single samples), anything else on.
std::vector<int> segmentsMs(const std::vector<int16_t>& s) {
    std::vector<bool> off(s.size(), false);
    for (size_t i = 0; i < s.size();) {
        size_t j = i;
        while (j < s.size() && s[j] == 0)
            ++j;
        if (j - i >= 8)
            std::fill(off.begin() + static_cast<long>(i), off.begin() + static_cast<long>(j), true);
        i = j == i ? i + 1 : j;
    }
    std::vector<int> out;
    size_t runStart = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        if (off[i] != off[i - 1]) {
            out.push_back(static_cast<int>((i - runStart) * 1000 / kRate));
            runStart = i;
        }
    }
    return out;
}

double goertzelShare(const std::vector<int16_t>& s, size_t from, size_t n, std::initializer_list<int> freqs) {
    double energy = 0.0;
    for (size_t i = from; i < from + n; ++i)
        energy += static_cast<double>(s[i]) * s[i];
    double sum = 0.0;
    for (const int f : freqs) {
        const double c = 2.0 * std::cos(2.0 * std::numbers::pi * f / kRate);
        double s1 = 0.0, s2 = 0.0;
        for (size_t i = from; i < from + n; ++i) {
            const double s0 = s[i] + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        sum += s1 * s1 + s2 * s2 - c * s1 * s2;
    }
    return sum / (energy * n / 2.0);
}

void checkGenerated(const e180::Plan& p, int toneNumber, const e180::Tone& want) {
    CallProgressToneUnit unit(p.name);
    std::vector<int16_t> out(static_cast<size_t>(kRate) * 16);
    for (size_t at = 0; at < out.size(); at += kFrame)
        unit.generate(toneNumber - 1, std::span<int16_t>(out.data() + at, kFrame));

    // Frequency: over the first 100 ms (every tone starts on).
    const size_t n = 800;
    std::initializer_list<int> both = {want.f1, want.f2};
    std::initializer_list<int> one = {want.f1};
    std::initializer_list<int> am = {want.f1, want.f1 + want.f2, want.f1 - want.f2};
    const double share = goertzelShare(out, 0, n, want.f2 > 0 ? both : (want.f2 < 0 ? am : one));
    EXPECT_GE(share, kMinToneShare) << p.name << " tone " << toneNumber;

    // Cadence: the segments after the first full cycle repeat the plan.
    int elements = 0;
    while (elements < 6 && want.cadence[elements] != 0)
        ++elements;
    const auto seg = segmentsMs(out);
    if (elements == 0) {
        EXPECT_TRUE(seg.empty()) << p.name << " tone " << toneNumber << " should be continuous";
        return;
    }
    ASSERT_GE(static_cast<int>(seg.size()), elements * 2) << p.name << " tone " << toneNumber;
    for (int i = 0; i < elements * 2 && i < static_cast<int>(seg.size()); ++i)
        EXPECT_NEAR(seg[i], want.cadence[i % elements], kCadenceToleranceMs)
            << p.name << " tone " << toneNumber << " segment " << i;
}

TEST_P(ZoneTest, GeneratedTonesFollowThePlan) {
    checkGenerated(plan(), 2, plan().congestion);
    checkGenerated(plan(), 3, plan().ringback);
    checkGenerated(plan(), 4, plan().busy);
}

INSTANTIATE_TEST_SUITE_P(AllZones, ZoneTest, ::testing::Range(0, 33),
                         [](const auto& info) { return std::string(e180::kPlans[info.param].name); });

TEST(ToneZones, NamesMatchWithoutCaseAndUnknownIsChina) {
    EXPECT_EQ(lc::dsp::findToneZone("usa"), lc::dsp::findToneZone("USA"));
    EXPECT_EQ(lc::dsp::kToneZones[lc::dsp::findToneZone("estonia")].code, "EE");
    EXPECT_EQ(lc::dsp::kToneZones[lc::dsp::findToneZone("ARGENTINA")].name, "CHINA");
    EXPECT_EQ(lc::dsp::findToneZone(""), lc::dsp::kDefaultToneZone);
    for (int i = 0; i < lc::dsp::kToneZoneCount; ++i)
        EXPECT_EQ(lc::dsp::kToneZones[i].name, e180::kPlans[i].name);
}

TEST(CallProgress, SilenceAndNoiseGiveNoToneNeverBusy) {
    CallProgressToneUnit unit("USA");
    std::vector<int16_t> audio(kRate * 8);
    uint32_t seed = 7;
    for (auto& s : audio) {
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) % 2000 - 1000);
    }
    const auto a = classifyAll(unit, audio, CallProgressToneUnit::kNoTone);
    EXPECT_GE(a.firstMs, 0);
    EXPECT_FALSE(a.otherUrgent);
}

TEST(CallProgress, BusyPassesAgainAfterReset) {
    // The tick resets the unit when it reports a class; the busy tone then
    // has to pass the four-in-a-row rule again before the line is dropped.
    const auto& p = e180::kPlans[30];
    CallProgressToneUnit unit(p.name);
    const auto audio = spandspTone(p.busy, 8000);
    int passes = 0;
    for (size_t at = 0; at + kFrame <= audio.size(); at += kFrame) {
        if (unit.classify(std::span<const int16_t>(audio.data() + at, kFrame)) ==
            CallProgressToneUnit::kBusy) {
            ++passes;
            unit.reset();
        }
    }
    EXPECT_GE(passes, 2);
}

} // namespace
