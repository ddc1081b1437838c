// SPDX-License-Identifier: Apache-2.0
// Hang-up detector: disconnect signals made with spandsp's tone generator
// (steady tones, cadenced tones of any zone, the double-burst pattern of
// the SOUTHKOREA flag) and sounds that must never hang a line up.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hangup_detector.h"
#include "spandsp_signals.h"

namespace {

using lc::dsp::HangupDetector;
using lc::test::toneGen;
using lc::test::viaUlaw;

constexpr int kRate = 8000;
constexpr int kFrame = 80;
constexpr int kSetting = 5;

// ms of spandsp's tone (equal levels, repeating cadence) through mu-law.
std::vector<int16_t> tone(int f1, int f2, int on1, int off1, int on2, int off2, int ms, int level = -20) {
    return viaUlaw(
        toneGen({f1, level, f2, level, {on1, off1, on2, off2}}, static_cast<size_t>(ms) * kRate / 1000));
}

// Milliseconds until the detector fires, or -1.
int firstFire(HangupDetector& det, const std::vector<int16_t>& audio) {
    for (size_t at = 0; at + kFrame <= audio.size(); at += kFrame)
        if (det.process(std::span<const int16_t>(audio.data() + at, kFrame)))
            return static_cast<int>((at + kFrame) * 1000 / kRate);
    return -1;
}

// Voiced speech stand-in: a gliding pitch pulse train through two moving
// formants, syllables of 150-300 ms with short pauses.
std::vector<int16_t> speechLike(int ms) {
    std::vector<int16_t> out(static_cast<size_t>(ms) * kRate / 1000);
    double y1 = 0, y2 = 0, z1 = 0, z2 = 0, phase = 0;
    uint32_t seed = 99;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double syllable = std::fmod(t, 0.37);
        const bool voiced = syllable < 0.28;
        const double pitch = 120.0 + 30.0 * std::sin(2 * M_PI * 0.7 * t);
        phase += pitch / kRate;
        double ex = 0.0;
        if (phase >= 1.0) {
            phase -= 1.0;
            ex = voiced ? 1.0 : 0.0;
        }
        seed = seed * 1664525u + 1013904223u;
        ex += 0.01 * ((seed >> 16) / 32768.0 - 1.0);
        const double f1 = 500 + 200 * std::sin(2 * M_PI * 2.1 * t);
        const double f2 = 1500 + 400 * std::sin(2 * M_PI * 1.3 * t);
        const double r = 0.95;
        const double y = ex + 2 * r * std::cos(2 * M_PI * f1 / kRate) * y1 - r * r * y2;
        y2 = y1;
        y1 = y;
        const double z = y + 2 * r * std::cos(2 * M_PI * f2 / kRate) * z1 - r * r * z2;
        z2 = z1;
        z1 = z;
        out[i] = static_cast<int16_t>(std::clamp(z * 300.0, -32000.0, 32000.0));
    }
    return out;
}

TEST(HangupDetector, SteadyToneFiresAfterSettingSeconds) {
    HangupDetector det(kSetting, 0);
    const int ms = firstFire(det, tone(425, 0, 20000, 0, 0, 0, 8000));
    EXPECT_GE(ms, kSetting * 1000 - 100);
    EXPECT_LE(ms, kSetting * 1000 + 200);
}

TEST(HangupDetector, CadencedToneOfAnyZoneFiresAfterSettingCycles) {
    // North American reorder, 480+620 Hz 250/250 ms: five cycles.
    HangupDetector det(kSetting, 0);
    const int ms = firstFire(det, tone(480, 620, 250, 250, 0, 0, 6000));
    EXPECT_GE(ms, kSetting * 500 - 100);
    EXPECT_LE(ms, kSetting * 500 + 600);
    // UK busy, 400 Hz 375/375 ms, at a low level.
    HangupDetector uk(kSetting, 0);
    EXPECT_GT(firstFire(uk, tone(400, 0, 375, 375, 0, 0, 6000, -35)), 0);
}

TEST(HangupDetector, DoubleBurstNeedsTheSouthKoreaFlag) {
    const auto audio = tone(480, 620, 200, 200, 200, 600, 10000);
    HangupDetector plain(kSetting, 0);
    EXPECT_EQ(firstFire(plain, audio), -1);
    HangupDetector korea(kSetting, HangupDetector::kFlagSouthKorea);
    EXPECT_GT(firstFire(korea, audio), 0);
}

TEST(HangupDetector, RingbackFaxCallingToneAndSpeechNeverFire) {
    HangupDetector det(kSetting, HangupDetector::kFlagSouthKorea);
    EXPECT_EQ(firstFire(det, tone(440, 480, 2000, 4000, 0, 0, 30000)), -1);
    det.reset();
    EXPECT_EQ(firstFire(det, tone(425, 0, 1000, 4000, 0, 0, 30000)), -1);
    det.reset();
    EXPECT_EQ(firstFire(det, tone(1100, 0, 500, 3000, 0, 0, 30000)), -1);
    det.reset();
    EXPECT_EQ(firstFire(det, speechLike(20000)), -1);
}

TEST(HangupDetector, ResetForgetsCycles) {
    HangupDetector det(kSetting, 0);
    const auto audio = tone(480, 620, 250, 250, 0, 0, 2000);
    EXPECT_EQ(firstFire(det, audio), -1);
    det.reset();
    EXPECT_EQ(firstFire(det, audio), -1);
}

} // namespace
