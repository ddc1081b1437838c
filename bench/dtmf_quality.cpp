// SPDX-License-Identifier: Apache-2.0
// DTMF detection quality: our detector and the reference library's dtmf_rx
// side by side on the same mu-law signals made with the reference tone
// generator (every key; frequency offsets, twist, durations, levels, white
// noise; keys at random places in the cadences of the call-progress tones
// of every tone zone, edges counted apart, and keys that start with a
// tone), and talk-off on a speech corpus ($LC_BENCH_CORPUS or argv[1]: 8 kHz
// signed 16-bit mono, see make-speech-corpus.sh; music.raw beside it), alone,
// over steady zone tones and over mains hum.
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

#include "bench_signals.h"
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

// Where a key falls in a cadence: wholly in a burst, wholly in a pause, or
// over an on/off edge.
enum Where { kOn, kOff, kEdge, kWheres };

// Sample by sample, whether the tone is on: a run of 8 or more zero samples
// is a pause (a sounding tone never stays at zero that long).
std::vector<bool> Sounding(const Samples& tone) {
    std::vector<bool> on(tone.size(), true);
    std::size_t run = 0;
    for (std::size_t i = 0; i <= tone.size(); ++i) {
        if (i < tone.size() && tone[i] == 0) {
            ++run;
            continue;
        }
        if (run >= 8)
            std::fill(on.begin() + static_cast<long>(i - run), on.begin() + static_cast<long>(i), false);
        run = 0;
    }
    return on;
}

Where Placement(const std::vector<bool>& on, std::size_t from, std::size_t to) {
    const auto first = on.begin() + static_cast<long>(from);
    const auto last = on.begin() + static_cast<long>(to);
    if (std::all_of(first, last, [](bool b) { return b; }))
        return kOn;
    if (std::none_of(first, last, [](bool b) { return b; }))
        return kOff;
    return kEdge;
}

// Hit counts of the three detectors, per placement.
struct PlacedScores {
    Score ours[kWheres], ref[kWheres], matched[kWheres];
};

void AddPlaced(PlacedScores& p, Where where, const Trial& t) {
    p.ours[where].add(RunOurs(t.ulaw), t.expected);
    p.ref[where].add(RunReference(t.ulawLinear, RefSetup::Default), t.expected);
    p.matched[where].add(RunReference(t.ulawLinear, RefSetup::Matched), t.expected);
}

std::string PlacedColumns(const Score (&s)[kWheres]) {
    char b[64];
    std::snprintf(b, sizeof b, "%5.1f %5.1f %5.1f %4d", s[kOn].rate(), s[kOff].rate(), s[kEdge].rate(),
                  s[kOn].falses + s[kOff].falses + s[kEdge].falses);
    return b;
}

// Keys under the dial, congestion, ringback and busy tones of every zone as
// the engine's tone unit plays them, -20 dBm0 per key tone, the zone tone's
// bursts 0, 6 and 12 dB above the pair; each key starts at a random sample of
// the first 3 s of the cadence (where it falls counted apart: in a burst, in
// a pause, over an edge). Goal: 99 % everywhere (the pauses are keys on a
// quiet line).
void CadenceTable() {
    std::printf(
        "\nKeys anywhere in the cadence of the dial, congestion, ringback and busy tones of all 33 zones\n"
        "(random key and start sample, 8 per zone and row; hit %% in a burst / in a pause / over an edge,\n"
        "then false reports)\n");
    std::printf("  %-22s %-27s %-27s %-27s\n", "tone, key, tone over key", "ours   on   off  edge  fls",
                "ref    on   off  edge  fls", "matched on  off  edge  fls");
    constexpr int kLeadMax = 3 * 8000;
    constexpr int kToneSamples = kLeadMax + 2400;
    const int tones[] = {lc::dsp::CallProgressToneUnit::kToneDial, lc::dsp::CallProgressToneUnit::kToneGone,
                         lc::dsp::CallProgressToneUnit::kToneRingback,
                         lc::dsp::CallProgressToneUnit::kToneBusy};
    const char* names[] = {"dial", "congestion", "ringback", "busy"};
    std::mt19937 random(27);
    for (int t = 0; t < 4; ++t) {
        for (int ms : {50, 100}) {
            for (int aboveDb : {0, 6, 12}) {
                PlacedScores scores;
                for (const auto& zone : lc::dsp::kToneZones) {
                    lc::dsp::CallProgressToneUnit unit(zone.name);
                    Samples tone(kToneSamples);
                    unit.generate(tones[t], tone);
                    const std::vector<bool> on = Sounding(tone);
                    for (int trial = 0; trial < 8; ++trial) {
                        const int key = static_cast<int>(random() % 16);
                        const int start = static_cast<int>(random() % kLeadMax);
                        Samples pair;
                        AppendTone(pair, kRows[key / 4], -20, kCols[key % 4], -20, ms);
                        const double gain =
                            std::sqrt(MeanSquare(pair, 0, pair.size()) / MeanSquare(tone, 0, 400)) *
                            std::pow(10.0, aboveDb / 20.0);
                        const std::size_t end = static_cast<std::size_t>(start) + pair.size();
                        Samples s(end + 1600);
                        for (std::size_t i = 0; i < s.size(); ++i)
                            s[i] = lc::test::clip16(gain * tone[i]);
                        for (std::size_t i = 0; i < pair.size(); ++i)
                            s[start + i] = lc::test::clip16(s[start + i] + pair[i]);
                        AddPlaced(scores, Placement(on, static_cast<std::size_t>(start), end),
                                  MakeTrial(s, kKeys[key]));
                    }
                }
                char label[40];
                std::snprintf(label, sizeof label, "%s %d ms +%d dB", names[t], ms, aboveDb);
                bool fail = false;
                for (int w = 0; w < kWheres; ++w)
                    fail = fail || (scores.ours[w].trials > 0 && scores.ours[w].rate() < 99.0) ||
                           scores.ours[w].falses > 0;
                g_failures += fail;
                std::printf("  %-22s %-27s %-27s %-27s %s\n", label, PlacedColumns(scores.ours).c_str(),
                            PlacedColumns(scores.ref).c_str(), PlacedColumns(scores.matched).c_str(),
                            fail ? "<-- goal missed" : "");
            }
        }
    }
}

// A key that starts on the same sample as the dial tone of each zone (the
// line was quiet before both), 50 ms, tone 0-12 dB over the pair.
void KeyWithToneOnsetTable() {
    Header("Key starting on the dial tone's first sample, all 33 zones, every key (tone over the pair)");
    for (int aboveDb : {0, 6, 12}) {
        std::vector<Trial> trials;
        for (const auto& zone : lc::dsp::kToneZones) {
            lc::dsp::CallProgressToneUnit unit(zone.name);
            Samples tone(4000);
            unit.generate(lc::dsp::CallProgressToneUnit::kToneDial, tone);
            for (int key = 0; key < 16; ++key) {
                Samples pair;
                AppendTone(pair, kRows[key / 4], -20, kCols[key % 4], -20, 50);
                const double gain = std::sqrt(MeanSquare(pair, 0, pair.size()) / MeanSquare(tone, 0, 400)) *
                                    std::pow(10.0, aboveDb / 20.0);
                const std::size_t lead = 800 + static_cast<std::size_t>(key) * 3;
                Samples s(lead + tone.size(), 0);
                for (std::size_t i = 0; i < tone.size(); ++i)
                    s[lead + i] = lc::test::clip16(gain * tone[i] + (i < pair.size() ? pair[i] : 0));
                trials.push_back(MakeTrial(s, kKeys[key]));
            }
        }
        char label[32];
        std::snprintf(label, sizeof label, "dial +%d dB", aboveDb);
        Row(label, Zone::Accept, trials);
    }
}

Samples LoadRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Samples out;
    int16_t v;
    while (in.read(reinterpret_cast<char*>(&v), 2))
        out.push_back(v);
    return out;
}

// A steady sine of `dbm0` added into s.
void AddSine(std::vector<double>& s, double hz, double dbm0) {
    const double amplitude = bench::rmsOfDbm0(dbm0) * std::sqrt(2.0);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] += amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / 8000.0);
}

// Talk-off: every report on the corpus is false. Alone, over steady zone
// tones (North American dial tone, the 425 Hz of most of Europe, both
// -10 dBm0 in all), and over mains hum (50 or 60 Hz at -20 dBm0 with its odd
// harmonics 6 and 10 dB lower).
void TalkOff(const char* path) {
    std::printf("\nTalk-off: false keys (goal 0 for ours)\n");
    if (!path) {
        std::printf("  skipped: set LC_BENCH_CORPUS or pass the corpus file\n");
        return;
    }
    const std::string speechPath = path;
    const Samples speech = LoadRaw(speechPath);
    const std::string dir = speechPath.substr(0, speechPath.find_last_of('/') + 1);
    const Samples music = LoadRaw(dir + "music.raw");
    if (speech.empty()) {
        std::printf("  skipped: %s is empty or missing\n", path);
        return;
    }
    struct Background {
        const char* name;
        double f[3];
        double dbm0[3];
    };
    const Background backgrounds[] = {
        {"alone", {0, 0, 0}, {0, 0, 0}},
        {"+ dial 350+440 Hz", {350, 440, 0}, {-13, -13, 0}},
        {"+ 425 Hz", {425, 0, 0}, {-10, 0, 0}},
        {"+ hum 50 Hz", {50, 150, 250}, {-20, -26, -30}},
        {"+ hum 60 Hz", {60, 180, 300}, {-20, -26, -30}},
    };
    std::printf("  %-34s %-24s %-24s %-24s\n", "signal", "ours", "reference", "matched");
    for (int m = 0; m < 2; ++m) {
        const Samples& source = m == 0 ? speech : music;
        if (source.empty())
            continue;
        for (const Background& b : backgrounds) {
            std::vector<double> mix(source.begin(), source.end());
            for (int k = 0; k < 3; ++k)
                if (b.f[k] > 0)
                    AddSine(mix, b.f[k], b.dbm0[k]);
            Samples line(mix.size());
            for (std::size_t i = 0; i < mix.size(); ++i)
                line[i] = lc::test::clip16(mix[i]);
            const Trial t = MakeTrial(line, 0);
            const std::string ours = RunOurs(t.ulaw);
            const std::string ref = RunReference(t.ulawLinear, RefSetup::Default);
            const std::string matched = RunReference(t.ulawLinear, RefSetup::Matched);
            g_failures += !ours.empty();
            char label[64];
            std::snprintf(label, sizeof label, "%.0f s %s %s", source.size() / 8000.0,
                          m == 0 ? "speech" : "music", b.name);
            auto cell = [](const std::string& keys) {
                char c[40];
                std::snprintf(c, sizeof c, "%3zu \"%.16s\"", keys.size(), keys.c_str());
                return std::string(c);
            };
            std::printf("  %-34s %-24s %-24s %-24s %s\n", label, cell(ours).c_str(), cell(ref).c_str(),
                        cell(matched).c_str(), ours.empty() ? "" : "<-- goal missed");
        }
    }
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
    CadenceTable();
    KeyWithToneOnsetTable();
    TalkOff(corpus);
    std::printf("\n%s\n", g_failures ? "Some goals missed." : "All goals met.");
    return 0;
}
