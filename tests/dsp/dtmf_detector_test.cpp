// SPDX-License-Identifier: Apache-2.0
// DTMF detector against tones made by the reference library, through the
// G.711 mu-law channel, with the impairments of ITU-T Q.24 / Bellcore
// acceptance testing: frequency offset, twist, level, duration, noise, dips.
#include "call_progress.h"
#include "dtmf_band_split.h"
#include "dtmf_detector.h"
#include "g711.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "spandsp_signals.h"

namespace lc::dsp {
namespace {

using Samples = std::vector<int16_t>;

constexpr char kKeys[] = "123A456B789C*0#D";
constexpr double kRows[] = {697, 770, 852, 941};
constexpr double kCols[] = {1209, 1336, 1477, 1633};

// Margins of the acceptance figures the tests hold the detector to.
constexpr double kAcceptOffset = 0.015; // +-1.5 % must be detected
constexpr double kRejectOffset = 0.035; // beyond +-3.5 % must not be
constexpr int kNormalTwistDb = 8;
constexpr int kReverseTwistDb = 4;
constexpr int kAcceptMs = 40;
constexpr int kRejectMs = 23;

void AppendSilence(Samples& s, int samples) {
    s.insert(s.end(), static_cast<std::size_t>(samples), 0);
}

// Appends a dual tone of `ms` milliseconds; levels in dBm0 per tone.
void AppendTone(Samples& s, double rowHz, double colHz, int rowDbm0, int colDbm0, int ms) {
    const Samples tone = lc::test::toneGen({static_cast<int>(std::lround(rowHz)),
                                            rowDbm0,
                                            static_cast<int>(std::lround(colHz)),
                                            colDbm0,
                                            {ms, 0, 0, 0},
                                            false},
                                           static_cast<std::size_t>(ms) * 8);
    s.insert(s.end(), tone.begin(), tone.end());
}

void AppendKey(Samples& s, int key, double rowScale, double colScale, int rowDbm0, int colDbm0, int ms) {
    AppendTone(s, kRows[key / 4] * rowScale, kCols[key % 4] * colScale, rowDbm0, colDbm0, ms);
}

// Mu-law frames of 80 bytes through the detector; returns the keys reported.
std::string Detect(DtmfDetector& det, const Samples& s) {
    std::string keys;
    std::vector<uint8_t> frame;
    for (std::size_t i = 0; i < s.size(); i += 80) {
        frame.clear();
        for (std::size_t k = i; k < std::min(s.size(), i + 80); ++k)
            frame.push_back(linear_to_ulaw(s[k]));
        if (const char key = det.process(frame))
            keys += key;
    }
    return keys;
}

std::string Detect(const Samples& s) {
    DtmfDetector det;
    return Detect(det, s);
}

TEST(DtmfDetector, EveryKeyFromTheReferenceGenerator) {
    dtmf_tx_state_t* tx = dtmf_tx_init(nullptr);
    dtmf_tx_put(tx, kKeys, -1);
    Samples s(8000 * 3);
    const int n = dtmf_tx(tx, s.data(), static_cast<int>(s.size()));
    dtmf_tx_free(tx);
    s.resize(static_cast<std::size_t>(n) + 800, 0);
    EXPECT_EQ(Detect(s), kKeys);
}

TEST(DtmfDetector, AcceptsFrequencyOffsetsWithinTheLimit) {
    for (int key = 0; key < 16; ++key) {
        for (double r : {-1.0, 1.0}) {
            for (double c : {-1.0, 1.0}) {
                Samples s;
                AppendSilence(s, 400);
                AppendKey(s, key, 1.0 + r * kAcceptOffset, 1.0 + c * kAcceptOffset, -10, -10, 60);
                AppendSilence(s, 400);
                EXPECT_EQ(Detect(s), std::string(1, kKeys[key])) << key << " " << r << " " << c;
            }
        }
    }
}

TEST(DtmfDetector, RejectsFrequencyOffsetsBeyondTheLimit) {
    for (int key = 0; key < 16; ++key) {
        for (double offset : {-kRejectOffset - 0.002, kRejectOffset + 0.002}) {
            Samples row, col;
            AppendKey(row, key, 1.0 + offset, 1.0, -10, -10, 100);
            AppendKey(col, key, 1.0, 1.0 + offset, -10, -10, 100);
            EXPECT_EQ(Detect(row), "") << "row " << key << " " << offset;
            EXPECT_EQ(Detect(col), "") << "column " << key << " " << offset;
        }
    }
}

TEST(DtmfDetector, AcceptsNormalAndReverseTwist) {
    for (int key = 0; key < 16; ++key) {
        Samples normal, reverse;
        AppendKey(normal, key, 1.0, 1.0, -16, -16 - kNormalTwistDb, 60);
        AppendSilence(normal, 400);
        AppendKey(reverse, key, 1.0, 1.0, -16 - kReverseTwistDb, -16, 60);
        AppendSilence(reverse, 400);
        EXPECT_EQ(Detect(normal), std::string(1, kKeys[key])) << key;
        EXPECT_EQ(Detect(reverse), std::string(1, kKeys[key])) << key;
    }
}

TEST(DtmfDetector, AcceptsLevelsFromZeroToMinus30Dbm0) {
    // Levels of the tone pair: each tone is 3 dB below (two 0 dBm0 tones
    // would overload the G.711 channel).
    for (int key = 0; key < 16; ++key) {
        for (int level : {0, -10, -20, -30}) {
            Samples s;
            AppendKey(s, key, 1.0, 1.0, level - 3, level - 3, 60);
            AppendSilence(s, 400);
            EXPECT_EQ(Detect(s), std::string(1, kKeys[key])) << key << " " << level;
        }
    }
}

// `lead` samples of silence, the key at -10 dBm0 per tone for ms, 400 samples of silence.
Samples ShortPress(int key, int lead, int ms) {
    Samples s;
    AppendSilence(s, lead);
    AppendKey(s, key, 1.0, 1.0, -10, -10, ms);
    AppendSilence(s, 400);
    return s;
}

TEST(DtmfDetector, AcceptsShortTonesAtAnyAlignment) {
    for (int key = 0; key < 16; ++key) {
        for (int lead = 0; lead < 102; lead += 17)
            EXPECT_EQ(Detect(ShortPress(key, lead, kAcceptMs)), std::string(1, kKeys[key]))
                << key << " " << lead;
    }
}

// Where a key began, told with the report: never after the tone's first
// sample and at most a block and a few samples of filter delay before it.
TEST(DtmfDetector, TellsWhereTheReportedKeyBegan) {
    constexpr int kFilterDelay = 8;
    for (int key : {0, 5, 14}) {
        for (int lead = 0; lead < 160; lead += 7) {
            Samples s;
            AppendSilence(s, 400 + lead);
            AppendKey(s, key, 1, 1, -10, -10, 80);
            AppendSilence(s, 400);
            DtmfDetector det;
            std::vector<uint8_t> frame(80);
            long onset = -1;
            for (std::size_t i = 0; i + 80 <= s.size(); i += 80) {
                for (std::size_t k = 0; k < 80; ++k)
                    frame[k] = linear_to_ulaw(s[i + k]);
                if (det.process(frame))
                    onset = static_cast<long>(i + 80) - static_cast<long>(det.keyOnsetAgo());
            }
            const long truth = 400 + lead;
            EXPECT_LE(onset, truth + kFilterDelay) << key << " " << lead;
            EXPECT_GE(onset, truth - DtmfDetector::kBlockSamples - kFilterDelay) << key << " " << lead;
        }
    }
}

TEST(DtmfDetector, RejectsTonesShorterThanTheMinimum) {
    for (int key = 0; key < 16; ++key) {
        for (int lead = 0; lead < 102; lead += 17)
            EXPECT_EQ(Detect(ShortPress(key, lead, kRejectMs - 1)), "") << key << " " << lead;
    }
}

TEST(DtmfDetector, OneKeyPerPressAcrossAnEnergyDip) {
    for (int lead = 0; lead < 102; lead += 13) {
        Samples s;
        AppendSilence(s, lead);
        AppendKey(s, 5, 1.0, 1.0, -10, -10, 300);
        AppendSilence(s, 80); // 10 ms drop-out
        AppendKey(s, 5, 1.0, 1.0, -10, -10, 300);
        AppendSilence(s, 400);
        EXPECT_EQ(Detect(s), "5") << lead;
    }
}

TEST(DtmfDetector, RepeatedKeyAfterAnInterDigitPause) {
    Samples s;
    for (int i = 0; i < 3; ++i) {
        AppendKey(s, 0, 1.0, 1.0, -10, -10, 50);
        AppendSilence(s, 8 * 45);
    }
    EXPECT_EQ(Detect(s), "111");
}

TEST(DtmfDetector, DetectsInWhiteNoise) {
    // Two tones of -10 dBm0 each are -7 dBm0 together; noise at -22 dBm0 gives 15 dB SNR.
    awgn_state_t* noise = awgn_init_dbm0(nullptr, 4321, -22.0f);
    for (int key = 0; key < 16; ++key) {
        Samples s;
        AppendSilence(s, 400);
        AppendKey(s, key, 1.0, 1.0, -10, -10, 50);
        AppendSilence(s, 400);
        for (int16_t& v : s)
            v = static_cast<int16_t>(std::clamp(v + awgn(noise), -32768, 32767));
        EXPECT_EQ(Detect(s), std::string(1, kKeys[key])) << key;
    }
    awgn_free(noise);
}

TEST(DtmfDetector, WriteBackMutesTheHeldKeyAndKeepsOtherAudio) {
    Samples s;
    AppendTone(s, 440, 0, -10, 0, 100);
    AppendKey(s, 13, 1.0, 1.0, -10, -10, 200);
    AppendSilence(s, 800);
    DtmfDetector det;
    EXPECT_FALSE(det.writeBack());
    det.setWriteBack(true);
    EXPECT_TRUE(det.writeBack());
    int muted = 0;
    bool reported = false;
    for (std::size_t i = 0; i + 80 <= s.size(); i += 80) {
        std::vector<uint8_t> frame, original;
        for (std::size_t k = i; k < i + 80; ++k)
            frame.push_back(linear_to_ulaw(s[k]));
        original = frame;
        const char key = det.process(frame);
        reported = reported || key == '0';
        const bool silent = std::all_of(frame.begin(), frame.end(), [](uint8_t b) { return b == 0xFF; });
        if (i < 800) {
            EXPECT_EQ(frame, original) << i; // the 440 Hz tone passes unchanged
        }
        if (reported && i < 8 * 300) {
            EXPECT_TRUE(silent) << i;
            ++muted;
        }
    }
    EXPECT_TRUE(reported);
    EXPECT_GT(muted, 10);
}

TEST(DtmfDetector, AnyFrameLengthWorks) {
    Samples s;
    AppendSilence(s, 300);
    AppendKey(s, 10, 1.0, 1.0, -10, -10, 60);
    AppendSilence(s, 400);
    for (std::size_t frameLen : {1u, 33u, 51u, 160u, 1000u}) {
        DtmfDetector det;
        std::string keys;
        for (std::size_t i = 0; i < s.size(); i += frameLen) {
            std::vector<uint8_t> frame;
            for (std::size_t k = i; k < std::min(s.size(), i + frameLen); ++k)
                frame.push_back(linear_to_ulaw(s[k]));
            if (const char key = det.process(frame))
                keys += key;
        }
        EXPECT_EQ(keys, "9") << frameLen;
    }
}

TEST(DtmfDetector, WriteBackReencodesEveryCodeWithoutAKey) {
    DtmfDetector det;
    det.setWriteBack(true);
    for (int start = 0; start < 256; start += 64) {
        std::vector<uint8_t> frame;
        for (int c = start; c < start + 80; ++c)
            frame.push_back(static_cast<uint8_t>(c % 256));
        const std::vector<uint8_t> original = frame;
        EXPECT_EQ(det.process(frame), 0);
        for (std::size_t k = 0; k < frame.size(); ++k)
            EXPECT_EQ(frame[k], LinearToUlaw(UlawToLinear(original[k]))) << int(original[k]);
    }
}

TEST(DtmfDetector, WithoutWriteBackTheFrameIsUntouched) {
    Samples s;
    AppendKey(s, 3, 1.0, 1.0, -10, -10, 200);
    DtmfDetector det;
    for (std::size_t i = 0; i + 80 <= s.size(); i += 80) {
        std::vector<uint8_t> frame;
        for (std::size_t k = i; k < i + 80; ++k)
            frame.push_back(linear_to_ulaw(s[k]));
        const std::vector<uint8_t> original = frame;
        det.process(frame);
        EXPECT_EQ(frame, original);
    }
}

TEST(DtmfDetector, ResetForgetsTheHeldKey) {
    Samples tone;
    AppendKey(tone, 14, 1.0, 1.0, -10, -10, 100);
    DtmfDetector det;
    EXPECT_EQ(Detect(det, tone), "#");
    det.reset();
    EXPECT_EQ(Detect(det, tone), "#");
}

TEST(DtmfDetector, SingleTonesAndSilenceGiveNothing) {
    Samples s;
    AppendSilence(s, 800);
    for (double f : kRows)
        AppendTone(s, f, 0, -10, 0, 100);
    for (double f : kCols)
        AppendTone(s, f, 0, -10, 0, 100);
    AppendTone(s, 350, 440, -13, -13, 500); // dial tone
    EXPECT_EQ(Detect(s), "");
}

// Speech of many voices (the excerpt of the benchmark corpus the test run
// makes, $LC_SPEECH_EXCERPT), alone and mixed with the steady tones a
// caller may talk over, and with mains hum: no key. The 425 Hz and dial
// tones are -10 dBm0 in all, the hum -20 dBm0 with its odd harmonics.
TEST(DtmfDetector, NoKeyInSpeechOverSteadyTonesOrHum) {
    const char* path = std::getenv("LC_SPEECH_EXCERPT");
    ASSERT_NE(path, nullptr) << "LC_SPEECH_EXCERPT names the speech excerpt (the test run sets it)";
    std::ifstream in(path, std::ios::binary);
    std::vector<double> speech;
    int16_t v;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v))
        speech.push_back(v);
    ASSERT_GT(speech.size(), 100u * 8000u) << path;
    struct Background {
        const char* name;
        std::vector<std::pair<double, int>> tones; // Hz, dBm0
    };
    const Background backgrounds[] = {
        {"none", {}},
        {"dial 350+440 Hz", {{350, -13}, {440, -13}}},
        {"425 Hz", {{425, -10}}},
        {"hum 50 Hz", {{50, -20}, {150, -26}, {250, -30}}},
    };
    for (const Background& b : backgrounds) {
        Samples s(speech.size());
        for (std::size_t i = 0; i < s.size(); ++i) {
            double x = speech[i];
            for (const auto& [hz, dbm0] : b.tones)
                x += kZeroDbm0Peak * std::pow(10.0, dbm0 / 20.0) * std::sin(2.0 * kPi * hz * i / 8000.0);
            s[i] = static_cast<int16_t>(std::clamp(std::lround(x), -32768L, 32767L));
        }
        EXPECT_EQ(Detect(s), "") << "speech with " << b.name;
    }
}

// Gain that brings a zone tone's first 50 ms to `aboveDb` over a key pair
// of kKeyDbm0 per tone.
constexpr int kKeyDbm0 = -22;
double ToneGainOverPair(const Samples& tone, double aboveDb) {
    double toneSquare = 0.0;
    for (int i = 0; i < 400; ++i)
        toneSquare += static_cast<double>(tone[i]) * tone[i] / 400.0;
    const double pairSquare = 2.0 * std::pow(10.0, kKeyDbm0 / 10.0) * 0.2421 * 32767.0 * 32767.0;
    return std::sqrt(pairSquare / toneSquare) * std::pow(10.0, aboveDb / 20.0);
}

// keys + gain * tone, sample by sample (keys as long as tone).
Samples Mix(const Samples& keys, const Samples& tone, double gain) {
    Samples s(keys.size());
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(std::clamp(std::lround(keys[i] + gain * tone[i]), -32768L, 32767L));
    return s;
}

// Every key, 60 ms on and 50 ms off, over a zone's call-progress tone as
// the tone unit plays it, the tone 12 dB louder than each key pair. The
// keys start 200 ms into the tone and end before it next starts after a
// pause.
struct ToneCase {
    const char* zone;
    int tone;
};
class KeysUnderZoneTone : public ::testing::TestWithParam<ToneCase> {};

TEST_P(KeysUnderZoneTone, EveryKeyFoundOnce) {
    Samples keys;
    AppendSilence(keys, 1600);
    for (int key = 0; key < 16; ++key) {
        AppendKey(keys, key, 1.0, 1.0, kKeyDbm0, kKeyDbm0, 60);
        AppendSilence(keys, 400);
    }
    CallProgressToneUnit unit(GetParam().zone);
    Samples tone(keys.size());
    unit.generate(GetParam().tone, tone);
    EXPECT_EQ(Detect(Mix(keys, tone, ToneGainOverPair(tone, 12.0))), kKeys)
        << GetParam().zone << " tone " << GetParam().tone;
}

// Every key, 50 ms, where the cadence of a zone tone changes under it: the
// key starting on the tone's first sample, or straddling the end or the
// return of a burst. The tone is 12 dB over the pair at its start, 6 dB
// over an edge.
TEST(DtmfDetector, KeysAtTheEdgesOfACadence) {
    struct EdgeCase {
        const char* zone;
        int tone;
        int keyStart; // samples from the tone's start
        double aboveDb;
    };
    const EdgeCase cases[] = {
        {"USA", CallProgressToneUnit::kToneDial, 0, 12.0},
        {"GERMANY", CallProgressToneUnit::kToneDial, 0, 12.0},
        {"SOUTHAFRICA", CallProgressToneUnit::kToneDial, 0, 12.0},
        {"USA", CallProgressToneUnit::kToneBusy, 4000 - 200, 6.0},     // burst ends 25 ms into the key
        {"USA", CallProgressToneUnit::kToneBusy, 8000 - 200, 6.0},     // burst returns 25 ms into it
        {"GERMANY", CallProgressToneUnit::kToneBusy, 3840 - 120, 6.0}, // 480 ms bursts
        {"GERMANY", CallProgressToneUnit::kToneBusy, 7680 - 280, 6.0},
    };
    for (const EdgeCase& c : cases) {
        for (int key = 0; key < 16; ++key) {
            CallProgressToneUnit unit(c.zone); // the cadence from its start
            Samples keys(static_cast<std::size_t>(c.keyStart), 0);
            AppendKey(keys, key, 1.0, 1.0, kKeyDbm0, kKeyDbm0, 50);
            AppendSilence(keys, 1600);
            Samples tone(keys.size());
            unit.generate(c.tone, tone);
            // A quiet line before the tone starts.
            Samples line(800, 0);
            const Samples mixed = Mix(keys, tone, ToneGainOverPair(tone, c.aboveDb));
            line.insert(line.end(), mixed.begin(), mixed.end());
            EXPECT_EQ(Detect(line), std::string(1, kKeys[key]))
                << c.zone << " tone " << c.tone << " key at " << c.keyStart;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, KeysUnderZoneTone,
                         ::testing::Values(ToneCase{"GERMANY", CallProgressToneUnit::kToneDial},
                                           ToneCase{"USA", CallProgressToneUnit::kToneDial},
                                           ToneCase{"AUSTRALIA", CallProgressToneUnit::kToneDial},
                                           ToneCase{"SOUTHAFRICA", CallProgressToneUnit::kToneDial},
                                           ToneCase{"USA", CallProgressToneUnit::kToneRingback},
                                           ToneCase{"JAPAN", CallProgressToneUnit::kToneRingback}),
                         [](const ::testing::TestParamInfo<ToneCase>& info) {
                             return std::string(info.param.zone) + "_" + std::to_string(info.param.tone);
                         });

// The staged use (stage, analyseAcross, finish), many detectors filtered at
// once, gives what process() gives each alone, bit for bit: the keys, their
// onsets and the rewritten frames, over a table of signals that includes
// keys at the edges of acceptance, where the least difference in the filter
// values would change an answer. More detectors than one vector holds, one
// a few samples out of phase with the others, one without write-back.
Samples WithNoise(Samples s, float dbm0, int seed) {
    awgn_state_t* noise = awgn_init_dbm0(nullptr, seed, dbm0);
    for (int16_t& v : s)
        v = static_cast<int16_t>(std::clamp(v + awgn(noise), -32768, 32767));
    awgn_free(noise);
    return s;
}

std::vector<Samples> StagedSignals() {
    std::vector<Samples> signals;
    const auto keys = [](double rowScale, double colScale, int rowDbm0, int colDbm0, int ms) {
        Samples s;
        for (int key = 0; key < 16; ++key) {
            AppendKey(s, key, rowScale, colScale, rowDbm0, colDbm0, ms);
            AppendSilence(s, 8 * 45);
        }
        return s;
    };
    signals.push_back(keys(1.0, 1.0, -10, -12, 60));
    signals.push_back(keys(1.0 + kAcceptOffset, 1.0 - kAcceptOffset, -20, -20, 50));
    signals.push_back(keys(1.03, 0.97, -15, -15, 60)); // near the per-block limit
    signals.push_back(keys(1.0, 1.0, -12, -12 - kNormalTwistDb - 2, 60));
    signals.push_back(keys(1.0, 1.0, -16 - kReverseTwistDb - 2, -16, 60));
    signals.push_back(keys(1.0, 1.0, -38, -39, 45)); // near the level threshold
    signals.push_back(keys(1.0, 1.0, -12, -12, kRejectMs + 8));
    signals.push_back(WithNoise(keys(1.0, 1.0, -20, -20, 60), -28.0f, 77));
    Samples underTone = keys(1.0, 1.0, -18, -18, 60);
    const Samples dial = lc::test::toneGen({350, -10, 440, -10, {1, 0, 0, 0}, true}, underTone.size());
    for (std::size_t i = 0; i < underTone.size(); ++i)
        underTone[i] = static_cast<int16_t>(std::clamp(underTone[i] + dial[i], -32768, 32767));
    signals.push_back(underTone);
    signals.push_back(WithNoise(Samples(8000 * 3, 0), -50.0f, 5)); // around the gate
    signals.push_back(keys(0.985, 1.012, -8, -6, 40));
    return signals;
}

TEST(DtmfDetector, StagedAcrossDetectorsMatchesProcessExactly) {
    const std::vector<Samples> signals = StagedSignals();
    const std::size_t count = signals.size();
    ASSERT_GT(count, DtmfBandSplit::kLanes);
    std::vector<DtmfDetector> alone(count), staged(count);
    std::vector<DtmfDetector*> bank;
    for (std::size_t d = 0; d < count; ++d) {
        const bool writeBack = d != 3;
        alone[d].setWriteBack(writeBack);
        staged[d].setWriteBack(writeBack);
        bank.push_back(&staged[d]);
    }
    // Detector 1's first frame is 37 samples: its half blocks end elsewhere
    // in the frames than the others'.
    std::vector<std::size_t> next(count, 0);
    std::vector<std::vector<uint8_t>> first(count), second(count);
    std::size_t keysSeen = 0;
    for (bool more = true; more;) {
        more = false;
        for (std::size_t d = 0; d < count; ++d) {
            const Samples& s = signals[d];
            const std::size_t from = next[d];
            next[d] = from + (d == 1 && from == 0 ? 37 : 80);
            first[d].clear();
            for (std::size_t k = from; k < std::min(s.size(), next[d]); ++k)
                first[d].push_back(linear_to_ulaw(s[k]));
            second[d] = first[d];
            more = more || next[d] < s.size();
            staged[d].stage(second[d]);
        }
        DtmfDetector::analyseAcross(bank);
        for (std::size_t d = 0; d < count; ++d) {
            const char key = alone[d].process(first[d]);
            ASSERT_EQ(staged[d].finish(second[d]), key) << "signal " << d << " at " << next[d];
            ASSERT_EQ(staged[d].keyOnsetAgo(), alone[d].keyOnsetAgo()) << "signal " << d;
            ASSERT_EQ(second[d], first[d]) << "signal " << d << " at " << next[d];
            keysSeen += key != 0;
        }
    }
    EXPECT_GT(keysSeen, 100u); // the table is mostly keys found
}

} // namespace
} // namespace lc::dsp
