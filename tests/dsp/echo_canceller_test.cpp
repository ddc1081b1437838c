// SPDX-License-Identifier: Apache-2.0
// Echo canceller on synthetic line echo paths: convergence (echo return
// loss enhancement), stability in double talk, near-end speech kept intact,
// caller DTMF kept under a loud sent signal, and spandsp's canceller on the
// same signals as a yardstick.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <spandsp.h>

#include "dtmf_detector.h"
#include "echo_adaptive_filter.h"
#include "echo_canceller.h"
#include "g711.h"
#include "line_signals.h"

namespace {

using lc::dsp::EchoAdaptiveFilter;
using lc::dsp::EchoCanceller;
using lc::test::clip16;
using lc::test::convolve;
using lc::test::gaussNoise;
using lc::test::QuietStdout;

constexpr int kRate = 8000;
constexpr int kFrame = 80;
constexpr double kMinErleWhiteDb = 30.0;   // linear filter, white noise, after 2 s
constexpr double kMinErleAfterDtDb = 20.0; // right after a double-talk burst
constexpr double kMinNearSnrDb = 12.0;     // near-end speech through the canceller in double talk

// Speech-like near-end signal: a 140 Hz glottal buzz through two formant
// resonators, switched on and off like syllables.
std::vector<double> speechLike(int n, double rms, uint32_t seed) {
    lc::test::Rng r{seed};
    std::vector<double> v(n);
    double y1 = 0, y2 = 0, z1 = 0, z2 = 0;
    for (int i = 0; i < n; ++i) {
        const double pulse = (i % 57 == 0) ? 1.0 : 0.0;
        const double ex = pulse + 0.02 * r.gauss();
        const double y = ex + 1.6 * y1 - 0.9 * y2; // ~600 Hz resonance
        y2 = y1;
        y1 = y;
        const double z = y + 0.4 * z1 - 0.8 * z2; // ~1700 Hz resonance
        z2 = z1;
        z1 = z;
        const double env = 0.6 + 0.4 * std::sin(2.0 * M_PI * 4.0 * i / kRate);
        v[i] = z * env;
    }
    double e = 0;
    for (double x : v)
        e += x * x;
    const double g = rms / std::sqrt(e / n);
    for (auto& x : v)
        x *= g;
    return v;
}

// Line echo path: bulk delay, then a decaying oscillating response spanning
// spanMs, scaled to an echo return loss of erlDb.
std::vector<double> echoPath(int delaySamples, int spanMs, double erlDb) {
    return lc::test::lineEchoPath(delaySamples, spanMs, erlDb, [](int k, int span) {
        return std::exp(-4.0 * k / span) * std::cos(2.0 * M_PI * 0.11 * k + 0.3);
    });
}

double energy(const std::vector<double>& v, int from, int to) {
    double e = 0;
    for (int i = from; i < to; ++i)
        e += v[i] * v[i];
    return e;
}

double db(double ratio) {
    return 10.0 * std::log10(ratio);
}

// Runs the linear filter over ref / rx and returns the residual.
std::vector<double> runFilter(EchoAdaptiveFilter& f, const std::vector<double>& ref,
                              const std::vector<double>& rx) {
    std::vector<double> out(rx.size());
    float d[kFrame], x[kFrame], e[kFrame], y[kFrame];
    for (size_t at = 0; at + kFrame <= rx.size(); at += kFrame) {
        for (int i = 0; i < kFrame; ++i) {
            d[i] = static_cast<float>(clip16(rx[at + i]));
            x[i] = static_cast<float>(clip16(ref[at + i]));
        }
        f.process(d, x, kFrame, e, y);
        for (int i = 0; i < kFrame; ++i)
            out[at + i] = e[i];
    }
    return out;
}

std::vector<double> runCanceller(EchoCanceller& c, const std::vector<double>& ref,
                                 const std::vector<double>& rx) {
    std::vector<double> out(rx.size());
    int16_t d[kFrame], x[kFrame];
    for (size_t at = 0; at + kFrame <= rx.size(); at += kFrame) {
        for (int i = 0; i < kFrame; ++i) {
            d[i] = clip16(rx[at + i]);
            x[i] = clip16(ref[at + i]);
        }
        c.process(d, x);
        for (int i = 0; i < kFrame; ++i)
            out[at + i] = d[i];
    }
    return out;
}

struct PathCase {
    int delay;
    int spanMs;
    double erlDb;
};

class EchoPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(EchoPathTest, ConvergesOnWhiteNoise) {
    const auto p = GetParam();
    const int n = kRate * 3;
    const auto ref = gaussNoise(n, 3000.0, 1);
    const auto h = echoPath(p.delay, p.spanMs, p.erlDb);
    const auto echo = convolve(ref, h);
    EchoAdaptiveFilter f;
    const auto e = runFilter(f, ref, echo);
    const double erle = db(energy(echo, 2 * kRate, n) / energy(e, 2 * kRate, n));
    EXPECT_GE(erle, kMinErleWhiteDb) << "delay " << p.delay << " span " << p.spanMs << " ERL " << p.erlDb;
}

INSTANTIATE_TEST_SUITE_P(Paths, EchoPathTest,
                         ::testing::Values(PathCase{8, 4, 6.0}, PathCase{40, 8, 10.0}, PathCase{16, 12, 15.0},
                                           PathCase{24, 20, 20.0}, PathCase{80, 20, 6.0}));

TEST(EchoCanceller, DoubleTalkNeverDivergesAndKeepsTheNearEnd) {
    const int n = kRate * 8;
    const auto ref = gaussNoise(n, 3000.0, 2);
    const auto h = echoPath(24, 12, 6.0);
    const auto echo = convolve(ref, h);
    // Near-end speech from 3 s to 5 s, as loud as the echo.
    auto near = speechLike(n, 1500.0, 3);
    for (int i = 0; i < n; ++i)
        if (i < 3 * kRate || i >= 5 * kRate)
            near[i] = 0.0;
    std::vector<double> rx(n);
    for (int i = 0; i < n; ++i)
        rx[i] = echo[i] + near[i];

    EchoAdaptiveFilter f;
    const auto e = runFilter(f, ref, rx);
    const double before = db(energy(echo, 2 * kRate, 3 * kRate) / energy(e, 2 * kRate, 3 * kRate));
    const double after = db(energy(echo, 5 * kRate, 6 * kRate) / energy(e, 5 * kRate, 6 * kRate));
    EXPECT_GE(before, kMinErleWhiteDb);
    EXPECT_GE(after, kMinErleAfterDtDb);
    std::vector<double> diff(n);
    for (int i = 0; i < n; ++i)
        diff[i] = e[i] - near[i];
    const double snr = db(energy(near, 3 * kRate, 5 * kRate) / energy(diff, 3 * kRate, 5 * kRate));
    EXPECT_GE(snr, kMinNearSnrDb);

    // With the non-linear processor the near end still comes through.
    EchoCanceller c;
    const auto out = runCanceller(c, ref, rx);
    for (int i = 0; i < n; ++i)
        diff[i] = out[i] - near[i];
    EXPECT_GE(db(energy(near, 3 * kRate, 5 * kRate) / energy(diff, 3 * kRate, 5 * kRate)), kMinNearSnrDb);
}

TEST(EchoCanceller, FollowsAChangedEchoPath) {
    const int n = kRate * 5;
    const auto ref = gaussNoise(n, 3000.0, 6);
    const auto a = convolve(ref, echoPath(16, 8, 10.0));
    const auto b = convolve(ref, echoPath(60, 16, 8.0));
    std::vector<double> rx(n);
    for (int i = 0; i < n; ++i)
        rx[i] = i < 2 * kRate ? a[i] : b[i];
    EchoAdaptiveFilter f;
    const auto e = runFilter(f, ref, rx);
    EXPECT_GE(db(energy(rx, 4 * kRate, n) / energy(e, 4 * kRate, n)), kMinErleWhiteDb);
}

// A transfer or a flash changes the echo path at 2 s: within 0.5 s the
// echo is 20 dB down again, and meanwhile no 0.1 s of the output carries
// more than the echo itself (3 dB of margin). Louder to quieter and quieter
// to louder paths, through the mu-law channel.
TEST(EchoCanceller, ChangedEchoPathNeverLouderAndBackWithinHalfASecond) {
    struct Change {
        int delay1, span1;
        double erl1;
        int delay2, span2;
        double erl2;
    };
    const Change changes[] = {
        {8, 4, 6.0, 64, 16, 20.0}, {40, 8, 10.0, 24, 20, 6.0}, {16, 12, 15.0, 80, 20, 12.0}};
    const int n = kRate * 4;
    const int change = 2 * kRate;
    for (const Change& c : changes) {
        std::vector<double> ref = gaussNoise(n, 3000.0, 7);
        for (auto& v : ref)
            v = lc::dsp::UlawToLinear(lc::dsp::LinearToUlaw(clip16(v)));
        const auto a = convolve(ref, echoPath(c.delay1, c.span1, c.erl1));
        const auto b = convolve(ref, echoPath(c.delay2, c.span2, c.erl2));
        std::vector<double> rx(n);
        for (int i = 0; i < n; ++i)
            rx[i] = lc::dsp::UlawToLinear(lc::dsp::LinearToUlaw(clip16(i < change ? a[i] : b[i])));
        EchoAdaptiveFilter f;
        const auto e = runFilter(f, ref, rx);
        const std::string name = "ERL " + std::to_string(c.erl1) + " to " + std::to_string(c.erl2);
        for (int from = change; from + kRate / 10 <= change + kRate / 2; from += kRate / 10)
            EXPECT_GE(db(energy(rx, from, from + kRate / 10) / energy(e, from, from + kRate / 10)), -3.0)
                << name << " at " << from;
        EXPECT_GE(db(energy(rx, change + kRate / 2, change + kRate) /
                     energy(e, change + kRate / 2, change + kRate)),
                  20.0)
            << name;
    }
}

// The far end never pauses (noise, -20 dBm0) over a near end's -55 dBm0
// background: the comfort noise the NLP puts in place of the echo is at
// the background's level, within 3 dB, although no quiet block ever showed
// the background alone.
TEST(EchoCanceller, ComfortNoiseAtTheBackgroundWithAContinuousFarEnd) {
    const int n = kRate * 5;
    std::vector<double> ref = gaussNoise(n, 2300.0, 8);
    for (auto& v : ref)
        v = lc::dsp::UlawToLinear(lc::dsp::LinearToUlaw(clip16(v)));
    const auto echo = convolve(ref, echoPath(24, 12, 10.0));
    const auto background =
        gaussNoise(n, lc::dsp::kZeroDbm0Peak / std::sqrt(2.0) * std::pow(10.0, -55.0 / 20.0), 9);
    std::vector<double> rx(n);
    for (int i = 0; i < n; ++i)
        rx[i] = lc::dsp::UlawToLinear(lc::dsp::LinearToUlaw(clip16(echo[i] + background[i])));
    EchoCanceller c;
    const auto out = runCanceller(c, ref, rx);
    const double level = db(energy(out, 2 * kRate, n) / energy(background, 2 * kRate, n));
    EXPECT_GE(level, -3.0);
    EXPECT_LE(level, 3.0);
}

TEST(EchoCanceller, NlpRemovesResidueWhileOnlyTheFarEndTalks) {
    const int n = kRate * 4;
    const auto ref = speechLike(n, 3000.0, 4);
    const auto echo = convolve(ref, echoPath(16, 8, 10.0));
    EchoCanceller c;
    const auto out = runCanceller(c, ref, echo);
    EXPECT_GE(db(energy(echo, 3 * kRate, n) / energy(out, 3 * kRate, n)), 35.0);
}

TEST(EchoCanceller, SilentLineStaysQuietAndShortFramesWork) {
    EchoCanceller c;
    std::vector<int16_t> rx(37, 0), ref(37, 0);
    for (int i = 0; i < 100; ++i)
        c.process(rx, ref);
    for (const int16_t v : rx)
        EXPECT_LE(std::abs(v), 8);
    std::vector<int16_t> longRx(250, 100), longRef(250, 0);
    c.process(longRx, longRef);
    EXPECT_EQ(longRx[249], 100);
}

// The caller's keys (spandsp's generator, -10 dBm0 per tone) arrive while a
// loud 400 Hz tone is sent, with no echo path or a 20 dB ERL one: the
// canceller must pass every key, found once by the DTMF detector on the
// mu-law frames after it.
struct KeysCase {
    double refDbm0;
    bool echoPath;
};

class KeysUnderLoudReference : public ::testing::TestWithParam<KeysCase> {};

TEST_P(KeysUnderLoudReference, EveryKeyFoundOnce) {
    const auto p = GetParam();
    constexpr char kKeys[] = "123A456B789C*0#D";
    const int lead = kRate; // the reference alone first: the canceller settles on it
    std::vector<int16_t> keys(kRate * 4, 0);
    dtmf_tx_state_t* tx = dtmf_tx_init(nullptr);
    dtmf_tx_set_level(tx, -10, 0);
    dtmf_tx_put(tx, kKeys, -1);
    const int made = dtmf_tx(tx, keys.data(), static_cast<int>(keys.size()));
    dtmf_tx_free(tx);
    ASSERT_GT(made, 0);
    const int n = lead + made + kRate / 2;
    std::vector<double> ref(n);
    const double amp = lc::dsp::kZeroDbm0Peak * std::pow(10.0, p.refDbm0 / 20.0);
    for (int i = 0; i < n; ++i)
        ref[i] = lc::dsp::UlawToLinear(
            lc::dsp::LinearToUlaw(clip16(amp * std::sin(2.0 * M_PI * 400.0 * i / kRate))));
    std::vector<double> rx(n, 0.0);
    if (p.echoPath)
        rx = convolve(ref, echoPath(24, 12, 20.0));
    for (int i = 0; i < made; ++i)
        rx[lead + i] += keys[i];
    for (auto& v : rx)
        v = lc::dsp::UlawToLinear(lc::dsp::LinearToUlaw(clip16(v)));

    EchoCanceller c;
    const auto out = runCanceller(c, ref, rx);
    lc::dsp::DtmfDetector det;
    std::string found;
    std::vector<uint8_t> frame(kFrame);
    for (int at = 0; at + kFrame <= n; at += kFrame) {
        for (int i = 0; i < kFrame; ++i)
            frame[i] = lc::dsp::LinearToUlaw(clip16(out[at + i]));
        if (const char key = det.process(frame))
            found += key;
    }
    EXPECT_EQ(found, kKeys) << "reference " << p.refDbm0 << " dBm0, echo path " << p.echoPath;
}

INSTANTIATE_TEST_SUITE_P(Levels, KeysUnderLoudReference,
                         ::testing::Values(KeysCase{0.0, false}, KeysCase{3.0, false}, KeysCase{0.0, true},
                                           KeysCase{3.0, true}, KeysCase{-10.0, false},
                                           KeysCase{-10.0, true}));

TEST(EchoCanceller, AtLeastAsGoodAsSpandspOnWhiteNoise) {
    const int n = kRate * 3;
    const auto ref = gaussNoise(n, 3000.0, 5);
    const auto echo = convolve(ref, echoPath(40, 12, 10.0));
    EchoAdaptiveFilter f;
    const auto e = runFilter(f, ref, echo);
    std::vector<double> es(n);
    {
        QuietStdout quiet;
        echo_can_state_t* sp = echo_can_init(256, ECHO_CAN_USE_ADAPTION);
        for (int i = 0; i < n; ++i)
            es[i] = echo_can_update(sp, clip16(ref[i]), clip16(echo[i]));
        echo_can_free(sp);
    }
    const double ours = db(energy(echo, 2 * kRate, n) / energy(e, 2 * kRate, n));
    const double theirs = db(energy(echo, 2 * kRate, n) / energy(es, 2 * kRate, n));
    EXPECT_GE(ours, theirs) << "spandsp " << theirs << " dB";
}

} // namespace
