// SPDX-License-Identifier: Apache-2.0
// Call-progress tone quality: per tone zone, the time from the start of the
// far end's busy tone to the tick's event 4 class 2 (busy, the console then
// releases the line), on a clean line and on an impaired one (low level,
// frequency offset, line noise, echo of a prompt being played); the time the
// hang-up detector needs for the same tone; and false busy classifications
// (and hang-up detector fires) on the speech corpus and music-like signals.
// The far end's tones come from spandsp's tone generator.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_signals.h"
#include "call_progress.h"
#include "hangup_detector.h"
#include "spandsp_signals.h"
#include "tone_zones.h"

namespace {

using bench::kFrame;
using bench::kRate;
using lc::dsp::CallProgressToneUnit;
using lc::dsp::HangupDetector;

// The tick's use of the tone unit: answer to class, four-in-a-row answers
// drop the line when the class is already busy or congestion.
struct TickSim {
    // The country name is passed straight to the tone unit, so one TickSim judges audio by one
    // zone's tones only.
    explicit TickSim(std::string_view country) : unit(country) {}
    CallProgressToneUnit unit;
    // Class of the last event, 0 for none. It decides both whether a new answer counts as a change
    // and whether a busy or congestion answer hangs up.
    int lastClass = 0;
    // Returns the class of an event 4 raised for this frame, 0 for none,
    // -2 when the tick hung up by itself.
    int feed(std::span<const int16_t> frame) {
        // Exactly one answer is taken per frame, so frames must come in order and without gaps.
        const int a = unit.classify(frame);
        int cls = 0;
        // Answers and event classes are numbered differently: answer 1 is class 2 (busy), 2 is
        // class 3, 3 and 6 share class 1, and 8 is class 5. Whatever is not listed stays at class
        // 0.
        switch (a) {
        case 3:
        case 6:
            cls = 1;
            break;
        case 1:
            cls = 2;
            break;
        case 2:
            cls = 3;
            break;
        case 4:
            cls = 4;
            break;
        case 8:
            cls = 5;
            break;
        default:
            break;
        }
        // This test has to come before the change test. A first answer 1 raises class 2 below; the
        // next answer 1 finds lastClass at 2 and hangs up here. Clearing lastClass lets a tone
        // that goes on raise a new event afterwards.
        if ((a == 1 || a == 4) && (lastClass == 2 || lastClass == 4)) {
            lastClass = 0;
            return -2;
        }
        // Answers 5 and -1 leave the class as it is. Any other unlisted answer after an event
        // counts as a change to class 0: the unit is reset and 0 is returned, which the caller
        // cannot tell from no event.
        if (cls != lastClass && a != 5 && a != -1) {
            unit.reset();
            lastClass = cls;
            return cls;
        }
        return 0;
    }
};

struct Impairment {
    int levelDbm0;
    // Multiplies the tone frequencies, so 1.015 is 1.5% high and 0.985 is 1.5% low.
    double freqFactor;
    double noiseDbm0; // 0: none
    bool promptEcho;  // echo of a prompt at 12 dB return loss
};

std::vector<int16_t> farEndBusy(const lc::dsp::ToneDef& busy, int ms, const Impairment& imp,
                                const std::vector<int16_t>& corpus, size_t corpusAt) {
    // Adding 0.5 rounds to the nearest hertz: 425 Hz at 0.985 is 418.625 and becomes 419, where
    // plain truncation would give 418.
    const int f1 = static_cast<int>(busy.f1 * imp.freqFactor + 0.5);
    // Three cases: 0 stays 0 for a single tone, a modulated tone passes its second frequency
    // negated and unshifted, and a true second tone is shifted like the first. The level that goes
    // with it follows the same choice, 50 for a modulated tone and the line level otherwise.
    const int f2 =
        busy.f2 == 0 ? 0 : (busy.modulated ? -busy.f2 : static_cast<int>(busy.f2 * imp.freqFactor + 0.5));
    const auto tone =
        lc::test::toneGen({f1,
                           imp.levelDbm0,
                           f2,
                           busy.modulated ? 50 : imp.levelDbm0,
                           {busy.cadenceMs[0], busy.cadenceMs[1], busy.cadenceMs[2], busy.cadenceMs[3]}},
                          static_cast<size_t>(ms) * kRate / 1000);
    const auto noise = bench::whiteNoise(tone.size(), imp.noiseDbm0, 77);
    std::vector<int16_t> out(tone.size());
    // The parts are summed as double and coded once at the end, so noise and echo go through the
    // same coding step as the tone.
    for (size_t i = 0; i < tone.size(); ++i) {
        double v = tone[i];
        if (imp.noiseDbm0 != 0.0)
            v += noise[i];
        // A factor of 0.25 is about 12 dB down. The index wraps around the corpus, and the empty
        // test keeps the modulo from dividing by zero.
        if (imp.promptEcho && !corpus.empty())
            v += 0.25 * corpus[(corpusAt + i) % corpus.size()];
        out[i] = bench::viaUlaw(v);
    }
    return out;
}

// ms from the start of audio to the first class-2 event, or -1.
int timeToBusy(std::string_view zone, const std::vector<int16_t>& lead, const std::vector<int16_t>& busy) {
    // The lead-in goes through the same TickSim as the busy tone, so the unit meets the tone in
    // the state speech left it in. Events during the lead-in are not reported, and an empty
    // lead-in just skips the first loop.
    TickSim tick(zone);
    for (size_t at = 0; at + kFrame <= lead.size(); at += kFrame)
        tick.feed(std::span<const int16_t>(lead.data() + at, kFrame));
    // Time is counted to the end of the frame that raised the event, so a hit in the first frame
    // gives one frame's length and not 0. A last partial frame is not fed.
    for (size_t at = 0; at + kFrame <= busy.size(); at += kFrame)
        if (tick.feed(std::span<const int16_t>(busy.data() + at, kFrame)) == 2)
            return static_cast<int>((at + kFrame) * 1000 / kRate);
    return -1;
}

int hangupTime(std::string_view zone, const std::vector<int16_t>& busy) {
    // A new detector per call, with no speech lead-in. Only the SOUTHKOREA zone needs its own
    // flag.
    HangupDetector det(5, zone == "SOUTHKOREA" ? HangupDetector::kFlagSouthKorea : 0);
    for (size_t at = 0; at + kFrame <= busy.size(); at += kFrame)
        if (det.process(std::span<const int16_t>(busy.data() + at, kFrame)))
            return static_cast<int>((at + kFrame) * 1000 / kRate);
    return -1;
}

struct FalseCount {
    int busy = 0;       // class-2 events
    int congestion = 0; // class-4 events
    int hangups = 0;    // hang-up detector fires
};

FalseCount falseAlarms(std::string_view zone, const std::vector<int16_t>& audio) {
    FalseCount c;
    TickSim tick(zone);
    HangupDetector det(5, zone == "SOUTHKOREA" ? HangupDetector::kFlagSouthKorea : 0);
    for (size_t at = 0; at + kFrame <= audio.size(); at += kFrame) {
        const std::span<const int16_t> f(audio.data() + at, kFrame);
        const int e = tick.feed(f);
        // Both a busy event and a hang-up by the tick count, so a signal that keeps answering busy
        // is counted again and again. A hang-up that follows a congestion event lands here too.
        c.busy += e == 2 || e == -2;
        c.congestion += e == 4;
        c.hangups += det.process(f);
    }
    return c;
}

std::string ms(int v) {
    return v < 0 ? std::string("never") : std::to_string(v);
}

} // namespace

int main() {
    const auto corpus = bench::loadCorpus();
    if (corpus.empty())
        std::printf("(no speech corpus in LC_BENCH_CORPUS: speech lead-in, prompt echo and speech false "
                    "alarms skipped)\n");
    // At most the first two seconds of the corpus; a shorter one is used whole and a missing one
    // gives an empty lead-in.
    const std::vector<int16_t> lead(corpus.begin(),
                                    corpus.begin() + std::min<size_t>(corpus.size(), 2 * kRate));

    const Impairment clean{-20, 1.0, 0.0, false};
    const Impairment rough{-32, 1.015, -55.0, false};
    const Impairment echo{-25, 0.985, -55.0, true};
    std::printf(
        "Busy tone to event 4 class 2 (ms from busy start; goal <= 3000), hang-up detector (setting 5)\n");
    std::printf("%-12s %-4s %-22s %8s %8s %8s %8s\n", "zone", "code", "busy tone", "clean", "impaired",
                "echo", "hangup");
    int worst = 0;
    int missed = 0;
    for (const auto& z : lc::dsp::kToneZones) {
        const auto& b = z.busy;
        char desc[64];
        std::snprintf(desc, sizeof desc, "%u%s%u %u/%u", b.f1, b.f2 ? (b.modulated ? "x" : "+") : "",
                      b.f2 ? b.f2 : 0u, b.cadenceMs[0], b.cadenceMs[1]);
        std::string d = desc;
        // The general format prints the second frequency even when it is 0, so 425 Hz at 500/500
        // would read "4250 500/500". Single tones are therefore written again as "425 500/500".
        if (b.f2 == 0)
            d = std::to_string(b.f1) + " " + std::to_string(b.cadenceMs[0]) + "/" +
                std::to_string(b.cadenceMs[1]);
        const int t0 = timeToBusy(z.name, lead, farEndBusy(b, 8000, clean, corpus, 0));
        const int t1 = timeToBusy(z.name, lead, farEndBusy(b, 8000, rough, corpus, 0));
        // The prompt echo starts at another place in the corpus than the lead-in, which is taken
        // from its beginning.
        const int t2 = timeToBusy(z.name, lead, farEndBusy(b, 8000, echo, corpus, 100000));
        const int th = hangupTime(z.name, farEndBusy(b, 12000, clean, corpus, 0));
        // A miss is -1, which can never raise the worst time, so misses show only in the second
        // count. The hang-up detector's time is in neither.
        for (const int t : {t0, t1, t2}) {
            worst = std::max(worst, t);
            missed += t < 0 || t > 3000;
        }
        std::printf("%-12s %-4s %-22s %8s %8s %8s %8s\n", std::string(z.name).c_str(),
                    std::string(z.code).c_str(), d.c_str(), ms(t0).c_str(), ms(t1).c_str(), ms(t2).c_str(),
                    ms(th).c_str());
    }
    std::printf("worst %d ms; %d of %d runs over 3000 ms or missed\n", worst, missed,
                3 * lc::dsp::kToneZoneCount);
    std::printf("impaired: -32 dBm0, +1.5%% frequency, noise -55 dBm0; echo: -25 dBm0, -1.5%%, prompt echo "
                "at 12 dB ERL\n\n");

    std::printf("False alarms over all 33 zones (goal: no busy)\n");
    std::printf("%-34s %8s %8s %8s %10s\n", "signal", "seconds", "busy", "congest", "hangup det");
    struct Signal {
        const char* name;
        std::vector<int16_t> audio;
    };
    std::vector<Signal> signals;
    if (!corpus.empty()) {
        // Speech gets the same line coding as the busy tones before it is judged.
        std::vector<int16_t> line(corpus.size());
        for (size_t i = 0; i < corpus.size(); ++i)
            line[i] = bench::viaUlaw(corpus[i]);
        signals.push_back({"speech corpus", std::move(line)});
    }
    signals.push_back({"music: struck notes", bench::music(0, 120, 1)});
    signals.push_back({"music: sustained legato", bench::music(1, 120, 2)});
    signals.push_back({"music: staccato quarter notes", bench::music(2, 120, 3)});
    signals.push_back({"music: two-note chords", bench::music(3, 120, 4)});
    const auto start = std::chrono::steady_clock::now();
    long frames = 0;
    for (const auto& s : signals) {
        FalseCount total;
        // Each signal is run once per zone and the counts are summed, while the seconds column
        // shows the length of a single pass.
        for (const auto& z : lc::dsp::kToneZones) {
            const auto c = falseAlarms(z.name, s.audio);
            total.busy += c.busy;
            total.congestion += c.congestion;
            total.hangups += c.hangups;
            frames += static_cast<long>(s.audio.size() / kFrame);
        }
        std::printf("%-34s %8zu %8d %8d %10d\n", s.name, s.audio.size() / kRate, total.busy, total.congestion,
                    total.hangups);
    }
    // This is elapsed time and not CPU time, so other load on the machine raises it.
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Seconds per frame times 240 channels, 100 frames a second and 100 for percent: 1 us per
    // frame comes to 2.4% of a core.
    std::printf(
        "\ntone unit + hang-up detector: %.2f us per 10 ms frame (%.1f%% of one core for 240 channels)\n",
        secs * 1e6 / frames, secs / frames * 240 * 100 * 100);
    return 0;
}
