// DTMF detection quality: our detector and the reference library's dtmf_rx
// side by side on the same mu-law signals made with the reference tone
// generator (every key; frequency offsets, twist, durations, levels, white
// noise, keys under the call-progress tones of every tone zone), and
// talk-off on a speech corpus ($LC_BENCH_CORPUS or argv[1]: 8 kHz signed
// 16-bit mono, see make-speech-corpus.sh).
//
// The reference runs twice: as its library sets it up (twist limits 8 dB
// normal, 4 dB reverse, no dial-tone filter) and with its parameters matched
// to ours (dtmf_rx_parms: twist 10 and 6 dB, dial-tone filter on). Rows on
// the limits of either set-up are joined by rows just inside them.
//
// Hit: the right key reported exactly once. False: any other report (a
// wrong key, a repeat, or any key where the signal lies beyond the reject
// limits). Zones: "accept" rows must hit at least as often as the better
// reference set-up, "reject" rows must have no detections at all; other rows
// are shown only.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "call_progress.h"
#include "dtmf_detector.h"
#include "line_signals.h"
#include "spandsp_signals.h"
#include "tone_zones.h"

namespace {

using Samples = std::vector<int16_t>;
using lc::dsp::DtmfDetector;

constexpr char kKeys[] = "123A456B789C*0#D";
constexpr int kRows[] = {697, 770, 852, 941};
constexpr int kCols[] = {1209, 1336, 1477, 1633};

struct Trial {
    Samples ulawLinear; // the signal after the G.711 channel, as linear samples
    std::vector<uint8_t> ulaw;
    char expected; // 0 when no key may be reported
};

// Frequency with a relative offset, rounded to the generator's whole hertz
// towards the nominal (inside the accept limit) or away from it (beyond the
// reject limit) so that the zones hold.
int OffsetHz(int nominal, double offset) {
    const double f = nominal * (1.0 + offset);
    if (std::fabs(offset) > 0.035)
        return static_cast<int>(offset > 0 ? std::ceil(f) : std::floor(f));
    return static_cast<int>(offset > 0 ? std::floor(f) : std::ceil(f));
}

void AppendTone(Samples& s, int f1, int l1, int f2, int l2, int ms) {
    const Samples tone =
        lc::test::toneGen({f1, l1, f2, l2, {ms, 0, 0, 0}, false}, static_cast<std::size_t>(ms) * 8);
    s.insert(s.end(), tone.begin(), tone.end());
}

Trial MakeTrial(Samples s, char expected) {
    Trial t;
    t.expected = expected;
    for (int16_t v : s)
        t.ulaw.push_back(linear_to_ulaw(v));
    for (uint8_t c : t.ulaw)
        t.ulawLinear.push_back(ulaw_to_linear(c));
    return t;
}

std::string RunOurs(const std::vector<uint8_t>& ulaw) {
    DtmfDetector det;
    std::string keys;
    std::vector<uint8_t> frame;
    for (std::size_t i = 0; i < ulaw.size(); i += 80) {
        frame.assign(ulaw.begin() + static_cast<long>(i),
                     ulaw.begin() + static_cast<long>(std::min(ulaw.size(), i + 80)));
        if (const char k = det.process(frame))
            keys += k;
    }
    return keys;
}

// The reference's set-ups: its defaults, and its parameters matched to ours.
enum class RefSetup { Default, Matched };

std::string RunReference(const Samples& linear, RefSetup setup) {
    dtmf_rx_state_t* rx = dtmf_rx_init(nullptr, nullptr, nullptr);
    if (setup == RefSetup::Matched)
        dtmf_rx_parms(rx, 1, 10, 6, -99); // -99: keep the default threshold
    std::string keys;
    char buf[128];
    for (std::size_t i = 0; i < linear.size(); i += 80) {
        dtmf_rx(rx, linear.data() + i, static_cast<int>(std::min<std::size_t>(80, linear.size() - i)));
        const std::size_t n = dtmf_rx_get(rx, buf, sizeof buf);
        keys.append(buf, n);
    }
    dtmf_rx_free(rx);
    return keys;
}

struct Score {
    int trials = 0, hits = 0, falses = 0;
    void add(const std::string& got, char expected) {
        ++trials;
        if (expected && got == std::string(1, expected)) {
            ++hits;
            return;
        }
        for (char c : got)
            falses += (c != expected) || got.size() > 1;
        if (expected && got.size() > 1 && got.find(expected) != std::string::npos)
            --falses; // first right report
    }
    double rate() const { return trials ? 100.0 * hits / trials : 0.0; }
};

enum class Zone { Accept, Reject, Show };
const char* ZoneName(Zone z) {
    return z == Zone::Accept ? "accept" : z == Zone::Reject ? "reject" : "";
}

int g_failures = 0;

void Row(const char* label, Zone zone, const std::vector<Trial>& trials) {
    Score ours, ref, matched;
    for (const Trial& t : trials) {
        ours.add(RunOurs(t.ulaw), t.expected);
        ref.add(RunReference(t.ulawLinear, RefSetup::Default), t.expected);
        matched.add(RunReference(t.ulawLinear, RefSetup::Matched), t.expected);
    }
    bool fail = false;
    if (zone == Zone::Accept)
        fail = ours.hits < std::max(ref.hits, matched.hits) || ours.falses > 0;
    if (zone == Zone::Reject)
        fail = ours.falses > 0;
    g_failures += fail;
    std::printf("  %-22s %-6s %5d   %6.1f %% %6d    %6.1f %% %6d    %6.1f %% %6d  %s\n", label,
                ZoneName(zone), ours.trials, ours.rate(), ours.falses, ref.rate(), ref.falses, matched.rate(),
                matched.falses, fail ? "<-- goal missed" : "");
}

void Header(const char* title) {
    std::printf("\n%s\n  %-22s %-6s %5s   %8s %6s    %8s %6s    %8s %6s\n", title, "condition", "zone",
                "tries", "ours hit", "false", "ref hit", "false", "matched", "false");
}

Samples Framed(int leadSamples, const Samples& tone) {
    Samples s(static_cast<std::size_t>(leadSamples) + 800, 0);
    s.insert(s.end(), tone.begin(), tone.end());
    s.insert(s.end(), 1200, 0);
    return s;
}

void FrequencyTable() {
    Header("Frequency offset (both tones, row only, column only; -10 dBm0 per tone, 50 ms)");
    for (int step = -10; step <= 10; ++step) {
        const double offset = step * 0.005;
        std::vector<Trial> trials;
        const bool reject = std::fabs(offset) > 0.0351;
        for (int key = 0; key < 16; ++key) {
            for (int mode = 0; mode < 3; ++mode) {
                const int r = mode == 2 ? kRows[key / 4] : OffsetHz(kRows[key / 4], offset);
                const int c = mode == 1 ? kCols[key % 4] : OffsetHz(kCols[key % 4], offset);
                Samples tone;
                AppendTone(tone, r, -10, c, -10, 50);
                trials.push_back(MakeTrial(Framed(key * 7, tone), reject ? 0 : kKeys[key]));
            }
        }
        char label[32];
        std::snprintf(label, sizeof label, "%+.1f %%", offset * 100);
        Row(label, std::fabs(offset) <= 0.0151 ? Zone::Accept : reject ? Zone::Reject : Zone::Show, trials);
    }
}

void TwistTable() {
    Header("Twist (low group minus high group, dB; pair -10 dBm0, 50 ms)");
    // Every 2 dB, and 1 dB inside the reference's default limits (-4, +8)
    // and the matched ones (-6, +10).
    for (int twist : {-10, -8, -6, -5, -4, -3, -2, 0, 2, 4, 6, 7, 8, 9, 10}) {
        std::vector<Trial> trials;
        for (int key = 0; key < 16; ++key) {
            Samples tone;
            const int rowLevel = static_cast<int>(std::lround(-13 + twist / 2.0));
            AppendTone(tone, kRows[key / 4], rowLevel, kCols[key % 4], rowLevel - twist, 50);
            trials.push_back(MakeTrial(Framed(key * 5, tone), kKeys[key]));
        }
        char label[32];
        std::snprintf(label, sizeof label, "%+d dB", twist);
        Row(label, twist <= 8 && twist >= -4 ? Zone::Accept : Zone::Show, trials);
    }
}

void DurationTable() {
    Header("Duration (pair -7 dBm0; 6 alignments per key)");
    for (int ms = 20; ms <= 60; ms += 5) {
        std::vector<Trial> trials;
        for (int key = 0; key < 16; ++key) {
            for (int lead = 0; lead < 102; lead += 17) {
                Samples tone;
                AppendTone(tone, kRows[key / 4], -10, kCols[key % 4], -10, ms);
                trials.push_back(MakeTrial(Framed(lead, tone), ms < 23 ? 0 : kKeys[key]));
            }
        }
        char label[32];
        std::snprintf(label, sizeof label, "%d ms", ms);
        Row(label, ms >= 40 ? Zone::Accept : ms < 23 ? Zone::Reject : Zone::Show, trials);
    }
}

void LevelTable() {
    Header("Level of the pair (each tone 3 dB lower), 50 ms");
    for (int level = 0; level >= -40; level -= 5) {
        std::vector<Trial> trials;
        for (int key = 0; key < 16; ++key) {
            Samples tone;
            AppendTone(tone, kRows[key / 4], level - 3, kCols[key % 4], level - 3, 50);
            trials.push_back(MakeTrial(Framed(key * 3, tone), kKeys[key]));
        }
        char label[32];
        std::snprintf(label, sizeof label, "%d dBm0", level);
        Row(label, level >= -30 ? Zone::Accept : Zone::Show, trials);
    }
}

void NoiseTable() {
    Header("White noise (pair -7 dBm0, 50 ms; 8 noise seeds per key)");
    for (int snr : {30, 20, 15, 12, 10}) {
        std::vector<Trial> trials;
        for (int key = 0; key < 16; ++key) {
            for (int seed = 0; seed < 8; ++seed) {
                Samples tone;
                AppendTone(tone, kRows[key / 4], -10, kCols[key % 4], -10, 50);
                Samples s = Framed(seed * 11, tone);
                awgn_state_t* noise =
                    awgn_init_dbm0(nullptr, 1000 + key * 8 + seed, static_cast<float>(-7 - snr));
                for (int16_t& v : s)
                    v = static_cast<int16_t>(std::clamp(v + awgn(noise), -32768, 32767));
                awgn_free(noise);
                trials.push_back(MakeTrial(s, kKeys[key]));
            }
        }
        char label[32];
        std::snprintf(label, sizeof label, "SNR %d dB", snr);
        Row(label, Zone::Accept, trials);
    }
}

double MeanSquare(const Samples& s, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(s[i]) * s[i];
    return sum / static_cast<double>(to - from);
}

// Keys under a call-progress tone as the engine's tone unit plays it: the
// tone from its start, scaled so that its first 50 ms are `aboveDb` above
// the key pair (-17 dBm0, 50 ms, starting 120 ms in, where every zone's tone
// is still on), 400 ms of tone in all, then silence.
void TonePresentTable() {
    Header("Keys under the dial, ringback and busy tones of all 33 zones (tone power over the pair's)");
    constexpr int kToneSamples = 3200;
    constexpr int kKeyStart = 960;
    const int tones[] = {lc::dsp::CallProgressToneUnit::kToneDial,
                         lc::dsp::CallProgressToneUnit::kToneRingback,
                         lc::dsp::CallProgressToneUnit::kToneBusy};
    const char* names[] = {"dial", "ringback", "busy"};
    for (int t = 0; t < 3; ++t) {
        for (int aboveDb : {0, 6, 9, 12}) {
            std::vector<Trial> trials;
            for (const auto& zone : lc::dsp::kToneZones) {
                lc::dsp::CallProgressToneUnit unit(zone.name);
                Samples tone(kToneSamples);
                unit.generate(tones[t], tone);
                for (int key = 0; key < 16; ++key) {
                    Samples pair;
                    AppendTone(pair, kRows[key / 4], -20, kCols[key % 4], -20, 50);
                    const double gain =
                        std::sqrt(MeanSquare(pair, 0, pair.size()) / MeanSquare(tone, 0, 400)) *
                        std::pow(10.0, aboveDb / 20.0);
                    Samples s(kToneSamples + 1200, 0);
                    for (int i = 0; i < kToneSamples; ++i)
                        s[i] = lc::test::clip16(gain * tone[i]);
                    for (std::size_t i = 0; i < pair.size(); ++i)
                        s[kKeyStart + key + i] = lc::test::clip16(s[kKeyStart + key + i] + pair[i]);
                    trials.push_back(MakeTrial(s, kKeys[key]));
                }
            }
            char label[32];
            std::snprintf(label, sizeof label, "%s +%d dB", names[t], aboveDb);
            Row(label, Zone::Accept, trials);
        }
    }
}

void TalkOff(const char* path) {
    std::printf("\nTalk-off on speech\n");
    if (!path) {
        std::printf("  skipped: set LC_BENCH_CORPUS or pass the corpus file\n");
        return;
    }
    std::ifstream in(path, std::ios::binary);
    Samples speech;
    int16_t v;
    while (in.read(reinterpret_cast<char*>(&v), 2))
        speech.push_back(v);
    if (speech.empty()) {
        std::printf("  skipped: %s is empty or missing\n", path);
        return;
    }
    std::vector<uint8_t> ulaw;
    Samples linear;
    for (int16_t s : speech) {
        ulaw.push_back(linear_to_ulaw(s));
        linear.push_back(ulaw_to_linear(ulaw.back()));
    }
    const std::string ours = RunOurs(ulaw);
    const std::string ref = RunReference(linear, RefSetup::Default);
    const std::string matched = RunReference(linear, RefSetup::Matched);
    const bool fail = ours.size() > std::min(ref.size(), matched.size());
    g_failures += fail;
    std::printf(
        "  %.0f s of speech: ours %zu detections \"%s\", reference %zu \"%s\", matched %zu \"%s\" %s\n",
        speech.size() / 8000.0, ours.size(), ours.c_str(), ref.size(), ref.c_str(), matched.size(),
        matched.c_str(), fail ? "<-- goal missed" : "");
}

} // namespace

int main(int argc, char** argv) {
    const char* corpus = argc > 1 ? argv[1] : std::getenv("LC_BENCH_CORPUS");
    std::printf("DTMF quality: ours (102-sample Goertzel blocks) vs reference dtmf_rx, mu-law channel\n");
    FrequencyTable();
    TwistTable();
    DurationTable();
    LevelTable();
    NoiseTable();
    TonePresentTable();
    TalkOff(corpus);
    std::printf("\n%s\n", g_failures ? "Some goals missed." : "All goals met.");
    return 0;
}
