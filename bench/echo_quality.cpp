// SPDX-License-Identifier: Apache-2.0
// Echo canceller quality beside spandsp's echo_can, measured as line echo
// cancellers are judged, on synthetic hybrid echo paths (dispersion 4-20 ms
// after a bulk delay, echo return loss 6-20 dB) driven by the speech corpus
// and by white noise, through the mu-law channel:
//   - linear ERLE of the echo component (the near-end background the
//     filters pass unchanged taken out) at 0.5, 1, 2 and 4 s, beside the
//     G.711 floor (a perfect linear canceller);
//   - echo returned after the NLP (L_RET, dBm0) with no near-end background;
//   - comfort-noise level against the near end's background, with far ends
//     that pause and one that never does;
//   - time for the linear ERLE to reach 20 and 30 dB;
//   - double talk: near-end gain and near-end SNR at the output, linear ERLE
//     lost after it;
//   - an echo-path change mid-call: time back to 20 dB, worst ERLE meanwhile;
//   - CPU per 10 ms frame, best of five runs over 16 channels, both timed the
//     same way.
// spandsp is set up as its own tests set it up: 256 taps, adaption alone
// for its linear figures, adaption with NLP and comfort noise for the rest.
#include <array>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_signals.h"
#include "echo_adaptive_filter.h"
#include "echo_canceller.h"
#include "line_signals.h"
#include "target_clones.h"

namespace {

// While set, the reference library's prints return at once.
bool g_silenceLibraryPrints = false;

// Sets g_silenceLibraryPrints for one scope.
class SilentLibrary {
  public:
    SilentLibrary() { g_silenceLibraryPrints = true; }
    ~SilentLibrary() { g_silenceLibraryPrints = false; }
    SilentLibrary(const SilentLibrary&) = delete;
    SilentLibrary& operator=(const SilentLibrary&) = delete;
};

} // namespace

// The packaged spandsp 0.0.6 prints two adaption traces per sample inside
// echo_can_update, through glibc's fortified printf entry point. This
// program defines that entry point, so the library's calls bind here: while
// the library is silenced they return before any formatting (which would
// otherwise be timed as part of the canceller even with stdout discarded);
// otherwise they print as printf does.
extern "C" [[gnu::visibility("default")]] int __printf_chk(int /*flag*/, const char* format, ...) {
    if (g_silenceLibraryPrints)
        return 0;
    va_list args;
    va_start(args, format);
    const int n = std::vprintf(format, args);
    va_end(args);
    return n;
}

namespace {

using bench::kFrame;
using bench::kRate;
using lc::dsp::EchoAdaptiveFilter;
using lc::dsp::EchoCanceller;
using lc::test::convolve;
using Signal = std::vector<double>;

// Hybrid-like response: a decaying oscillation plus a little randomness.
Signal echoPath(int delaySamples, int spanMs, double erlDb, uint32_t seed) {
    lc::test::Rng r{seed};
    const double f = 0.06 + 0.01 * (seed % 5);
    return lc::test::lineEchoPath(delaySamples, spanMs, erlDb, [&r, f](int k, int span) {
        return std::exp(-5.0 * k / span) * (std::cos(2.0 * M_PI * f * k) + 0.3 * r.gauss());
    });
}

struct PathCase {
    int delay, spanMs;
    double erl;
    uint32_t seed;
};
constexpr PathCase kPaths[] = {{8, 4, 6, 1},    {40, 8, 10, 2}, {16, 12, 15, 3},
                               {64, 16, 20, 4}, {24, 20, 6, 5}, {80, 20, 12, 6}};

double energy(const Signal& v, size_t from, size_t to) {
    double e = 1e-3;
    for (size_t i = from; i < to && i < v.size(); ++i)
        e += v[i] * v[i];
    return e;
}
double db(double r) {
    return 10.0 * std::log10(r);
}
size_t at(double seconds) {
    return static_cast<size_t>(seconds * kRate);
}
// Level in dBm0 of v over [from, to).
double dbm0(const Signal& v, size_t from, size_t to) {
    const double r = bench::rmsOfDbm0(0.0);
    return db(energy(v, from, to) / static_cast<double>(to - from) / (r * r));
}

Signal line(const Signal& v) {
    Signal out(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        out[i] = bench::viaUlaw(v[i]);
    return out;
}
Signal plus(const Signal& a, const Signal& b) {
    Signal out(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        out[i] = a[i] + b[i];
    return out;
}
Signal minus(const Signal& a, const Signal& b) {
    Signal out(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        out[i] = a[i] - b[i];
    return out;
}

Signal speech(const std::vector<int16_t>& corpus, size_t from, size_t n, double gain) {
    Signal v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = corpus.empty() ? 0.0 : gain * corpus[(from + i) % corpus.size()];
    return v;
}

// The four cancellers' outputs on one received signal.
struct Outputs {
    Signal oursLinear, oursFull, spandspLinear, spandspFull;
};

// ref: the sent audio; rx: what comes back, both as they cross the line.
Outputs runAll(const Signal& ref, const Signal& rx) {
    const size_t n = rx.size();
    Outputs o{Signal(n), Signal(n), Signal(n), Signal(n)};
    EchoAdaptiveFilter lin;
    EchoCanceller full;
    float d[kFrame], x[kFrame], e[kFrame], y[kFrame];
    int16_t buf[kFrame], refFrame[kFrame];
    for (size_t from = 0; from + kFrame <= n; from += kFrame) {
        for (int i = 0; i < kFrame; ++i) {
            d[i] = static_cast<float>(rx[from + i]);
            x[i] = static_cast<float>(ref[from + i]);
            buf[i] = static_cast<int16_t>(rx[from + i]);
            refFrame[i] = static_cast<int16_t>(ref[from + i]);
        }
        lin.process(d, x, kFrame, e, y);
        full.process(std::span<int16_t>(buf, kFrame), std::span<const int16_t>(refFrame, kFrame));
        for (int i = 0; i < kFrame; ++i) {
            o.oursLinear[from + i] = e[i];
            o.oursFull[from + i] = buf[i];
        }
    }
    SilentLibrary quiet;
    echo_can_state_t* a = echo_can_init(256, ECHO_CAN_USE_ADAPTION);
    echo_can_state_t* b = echo_can_init(256, ECHO_CAN_USE_ADAPTION | ECHO_CAN_USE_NLP | ECHO_CAN_USE_CNG);
    for (size_t i = 0; i < n; ++i) {
        const auto tx = static_cast<int16_t>(ref[i]);
        const auto r = static_cast<int16_t>(rx[i]);
        o.spandspLinear[i] = echo_can_update(a, tx, r);
        o.spandspFull[i] = echo_can_update(b, tx, r);
    }
    echo_can_free(a);
    echo_can_free(b);
    return o;
}

// ERLE over [t - window, t): echo energy over the energy of the echo left.
double erleAt(const Signal& echo, const Signal& left, double t, double window = 0.5) {
    return db(energy(echo, at(t - window), at(t)) / energy(left, at(t - window), at(t)));
}

// First time from `start` at which the ERLE over the last 0.25 s reaches
// goalDb (windows where the echo is under -45 dBm0, speech pauses, are
// skipped); -1 when it never does before the end.
double timeTo(const Signal& echo, const Signal& left, double goalDb, double start = 0.0) {
    for (double t = start + 0.25; t <= static_cast<double>(echo.size()) / kRate; t += 0.01) {
        if (dbm0(echo, at(t - 0.25), at(t)) < -45.0)
            continue;
        if (erleAt(echo, left, t, 0.25) >= goalDb)
            return t - start;
    }
    return -1.0;
}

std::string seconds(double t) {
    char b[16];
    if (t < 0)
        std::snprintf(b, sizeof b, "never");
    else
        std::snprintf(b, sizeof b, "%.2f s", t);
    return b;
}

const char* kSignals[] = {"speech", "noise"};

// Far end of signal `sig`: corpus speech or white noise at -18 dBm0.
Signal farEnd(int sig, const std::vector<int16_t>& corpus, size_t n, uint32_t seed) {
    return sig == 0 ? speech(corpus, 20000 + seed * 97000, n, 1.0) : bench::whiteNoise(n, -18.0, seed);
}

std::string pathName(const PathCase& p) {
    char b[32];
    std::snprintf(b, sizeof b, "%d+%dms %gdB", p.delay, p.spanMs, p.erl);
    return b;
}

// Lowest and highest of a figure over the paths.
struct Range {
    double lo = 1e9, hi = -1e9;
    void add(double v) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
};

// The highest of a range of times, where 99 s stands for never.
std::string slowest(const Range& r) {
    return seconds(r.hi >= 99.0 ? -1.0 : r.hi);
}

int g_missed = 0;
void goal(const char* what, bool met) {
    g_missed += !met;
    std::printf("  goal: %s: %s\n", what, met ? "met" : "MISSED");
}

// Linear ERLE, L_RET and time to 20 / 30 dB, per path and far-end signal.
void convergenceTables(const std::vector<int16_t>& corpus) {
    const size_t n = at(5.0);
    std::printf(
        "\nLinear ERLE of the echo (dB, 0.5 s windows ending at 0.5 / 1 / 2 / 4 s; -60 dBm0 near-end\n"
        "background taken out), G.711 floor at 4 s; time to 20 / 30 dB (0.25 s windows); L_RET after\n"
        "the NLP with no near-end background (dBm0, windows ending at 0.5 / 1 / 2 s)\n");
    std::printf("%-6s %-15s %5s  %-23s %-23s %-15s %-15s %-17s %-17s\n", "signal", "path", "floor",
                "ours linear", "spandsp linear", "ours to 20/30", "spandsp 20/30", "ours L_RET",
                "spandsp L_RET");
    Range floorGap[2], lret1[2][2], noise20[2], noise30[2], speech20[2];
    for (int sig = 0; sig < 2; ++sig) {
        if (sig == 0 && corpus.empty())
            continue;
        for (const PathCase& p : kPaths) {
            const Signal ref = line(farEnd(sig, corpus, n, 9));
            const Signal echo = convolve(ref, echoPath(p.delay, p.spanMs, p.erl, p.seed));
            const Signal background = bench::whiteNoise(n, -60.0, 5);
            const Signal rx = line(plus(echo, background));
            const Outputs o = runAll(ref, rx);
            const Signal floorLeft = minus(minus(rx, echo), background);
            const Signal oursLeft = minus(o.oursLinear, background);
            const Signal spandspLeft = minus(o.spandspLinear, background);
            const Outputs quiet = runAll(ref, line(echo));
            auto erles = [&](const Signal& left) {
                char b[40];
                std::snprintf(b, sizeof b, "%5.1f %5.1f %5.1f %5.1f", erleAt(echo, left, 0.5),
                              erleAt(echo, left, 1.0), erleAt(echo, left, 2.0), erleAt(echo, left, 4.0));
                return std::string(b);
            };
            auto times = [&](const Signal& left) {
                return seconds(timeTo(echo, left, 20.0)) + " " + seconds(timeTo(echo, left, 30.0));
            };
            auto lret = [&](const Signal& out) {
                char b[40];
                std::snprintf(b, sizeof b, "%5.1f %5.1f %5.1f", dbm0(out, 0, at(0.5)),
                              dbm0(out, at(0.5), at(1.0)), dbm0(out, at(1.5), at(2.0)));
                return std::string(b);
            };
            const double floor4 = erleAt(echo, floorLeft, 4.0);
            std::printf("%-6s %-15s %5.1f  %-23s %-23s %-15s %-15s %-17s %-17s\n", kSignals[sig],
                        pathName(p).c_str(), floor4, erles(oursLeft).c_str(), erles(spandspLeft).c_str(),
                        times(oursLeft).c_str(), times(spandspLeft).c_str(), lret(quiet.oursFull).c_str(),
                        lret(quiet.spandspFull).c_str());
            floorGap[0].add(floor4 - erleAt(echo, oursLeft, 4.0));
            floorGap[1].add(floor4 - erleAt(echo, spandspLeft, 4.0));
            // L_RET from 1 s on: the worst 0.5 s window of 1-2 s.
            const Signal* full[2] = {&quiet.oursFull, &quiet.spandspFull};
            const Signal* left[2] = {&oursLeft, &spandspLeft};
            for (int c = 0; c < 2; ++c) {
                lret1[sig][c].add(
                    std::max(dbm0(*full[c], at(1.0), at(1.5)), dbm0(*full[c], at(1.5), at(2.0))));
                const double t20 = timeTo(echo, *left[c], 20.0);
                const double t30 = timeTo(echo, *left[c], 30.0);
                (sig == 0 ? speech20 : noise20)[c].add(t20 < 0 ? 99.0 : t20);
                if (sig == 1)
                    noise30[c].add(t30 < 0 ? 99.0 : t30);
            }
        }
    }
    std::printf("  linear ERLE at 4 s under the floor: ours %.1f .. %.1f dB, spandsp %.1f .. %.1f dB\n",
                floorGap[0].lo, floorGap[0].hi, floorGap[1].lo, floorGap[1].hi);
    goal("steady linear ERLE within 3 dB of the floor, every path (ours)", floorGap[0].hi <= 3.0);
    std::printf("  noise to 20 dB: ours %s, spandsp %s; to 30 dB: ours %s, spandsp %s (the slowest path)\n",
                slowest(noise20[0]).c_str(), slowest(noise20[1]).c_str(), slowest(noise30[0]).c_str(),
                slowest(noise30[1]).c_str());
    goal("noise to 20 dB <= 0.5 s and to 30 dB <= 1 s, every path (ours)",
         noise20[0].hi <= 0.5 && noise30[0].hi <= 1.0);
    if (!corpus.empty()) {
        std::printf("  speech to 20 dB: ours %s, spandsp %s (the slowest path)\n",
                    slowest(speech20[0]).c_str(), slowest(speech20[1]).c_str());
        goal("speech to 20 dB <= 1 s, every path (ours)", speech20[0].hi <= 1.0);
    }
    for (int sig = 0; sig < 2; ++sig)
        if (lret1[sig][0].hi > -1e8)
            std::printf("  %s L_RET from 1 s on, worst 0.5 s: ours %.1f dBm0, spandsp %.1f dBm0\n",
                        kSignals[sig], lret1[sig][0].hi, lret1[sig][1].hi);
    goal("L_RET <= -65 dBm0 from 1 s on (ours)", std::max(lret1[0][0].hi, lret1[1][0].hi) <= -65.0);
}

// Comfort noise: the output with NLP over the near end's background while
// only the far end talks (1.5-5 s), for a background of -55 and -65 dBm0,
// far-end speech (with pauses) and noise (never pausing).
void comfortNoiseTable(const std::vector<int16_t>& corpus) {
    const size_t n = at(5.0);
    std::printf("\nComfort noise: output with NLP over the near-end background, 1.5-5 s, dB (0 = the "
                "background kept)\n");
    std::printf("%-6s %-15s %-17s %-17s\n", "signal", "path", "ours -55/-65", "spandsp -55/-65");
    Range ours;
    for (int sig = 0; sig < 2; ++sig) {
        if (sig == 0 && corpus.empty())
            continue;
        for (const PathCase& p : kPaths) {
            const Signal ref = line(farEnd(sig, corpus, n, 21));
            const Signal echo = convolve(ref, echoPath(p.delay, p.spanMs, p.erl, p.seed));
            double over[2][2];
            for (int b = 0; b < 2; ++b) {
                const Signal background = bench::whiteNoise(n, b == 0 ? -55.0 : -65.0, 23);
                const Outputs o = runAll(ref, line(plus(echo, background)));
                const double bg = energy(background, at(1.5), n);
                over[0][b] = db(energy(o.oursFull, at(1.5), n) / bg);
                over[1][b] = db(energy(o.spandspFull, at(1.5), n) / bg);
                ours.add(over[0][b]);
            }
            std::printf("%-6s %-15s %6.1f %6.1f     %6.1f %6.1f\n", kSignals[sig], pathName(p).c_str(),
                        over[0][0], over[0][1], over[1][0], over[1][1]);
        }
    }
    std::printf("  ours %.1f .. %.1f dB\n", ours.lo, ours.hi);
    goal("comfort noise within +-3 dB of the background (ours)", ours.lo >= -3.0 && ours.hi <= 3.0);
}

// Double talk: far end throughout, near-end speech of another talker from
// 3 s to 6 s at the echo's level and 6 dB above, over a -60 dBm0 background.
// The near end's gain through the whole canceller (talker and background)
// is its projection on the output; the near-end SNR counts all else in the
// output during it.
void doubleTalkTable(const std::vector<int16_t>& corpus) {
    const size_t n = at(8.0);
    std::printf(
        "\nDouble talk 3-6 s: near-end gain (dB) and near-end SNR at the output (dB) with NLP; linear ERLE\n"
        "over 2.5-3 s, over 6-6.5 s, and lost\n");
    std::printf("%-6s %-15s %-7s %-20s %-20s %-20s %-20s\n", "far", "path", "near", "ours gain / SNR",
                "spandsp gain / SNR", "ours ERLE lost", "spandsp ERLE lost");
    Range gain, snr, lost;
    for (int sig = 0; sig < 2; ++sig) {
        if (corpus.empty())
            continue;
        for (const PathCase& p : {kPaths[1], kPaths[3], kPaths[5]}) {
            for (int louder = 0; louder < 2; ++louder) {
                const Signal ref = line(farEnd(sig, corpus, n, 31));
                const Signal echo = convolve(ref, echoPath(p.delay, p.spanMs, p.erl, p.seed));
                const double echoRms =
                    std::sqrt(energy(echo, at(1.0), at(3.0)) / static_cast<double>(at(2.0)));
                Signal near = speech(corpus, 1200000, n, 1.0);
                const double nearRms =
                    std::sqrt(energy(near, at(3.0), at(6.0)) / static_cast<double>(at(3.0)));
                for (size_t i = 0; i < n; ++i)
                    near[i] = (i < at(3.0) || i >= at(6.0))
                                  ? 0.0
                                  : near[i] * echoRms / nearRms * (louder ? 2.0 : 1.0);
                const Signal background = bench::whiteNoise(n, -60.0, 33);
                const Outputs o = runAll(ref, line(plus(plus(echo, near), background)));
                // What the near end sends: the talker over its background.
                const Signal nearEnd = plus(near, background);
                auto dt = [&](const Signal& out) {
                    double cross = 0.0;
                    for (size_t i = at(3.0); i < at(6.0); ++i)
                        cross += out[i] * near[i];
                    const double g = cross / energy(near, at(3.0), at(6.0));
                    Signal rest(n);
                    for (size_t i = 0; i < n; ++i)
                        rest[i] = out[i] - g * near[i];
                    const double s =
                        db(g * g * energy(near, at(3.0), at(6.0)) / energy(rest, at(3.0), at(6.0)));
                    return std::pair<double, double>{20.0 * std::log10(std::max(std::fabs(g), 1e-6)), s};
                };
                auto erle = [&](const Signal& linearOut) {
                    const Signal left = minus(linearOut, background);
                    const double before = erleAt(echo, left, 3.0);
                    const double after = erleAt(echo, left, 6.5);
                    return std::array<double, 3>{before, after, before - after};
                };
                const auto [og, os] = dt(o.oursFull);
                const auto [sg, ss] = dt(o.spandspFull);
                const auto oe = erle(o.oursLinear);
                const auto se = erle(o.spandspLinear);
                gain.add(og);
                snr.add(os);
                lost.add(oe[2]);
                char a[4][32];
                std::snprintf(a[0], sizeof a[0], "%5.1f / %5.1f", og, os);
                std::snprintf(a[1], sizeof a[1], "%5.1f / %5.1f", sg, ss);
                std::snprintf(a[2], sizeof a[2], "%5.1f %5.1f %5.1f", oe[0], oe[1], oe[2]);
                std::snprintf(a[3], sizeof a[3], "%5.1f %5.1f %5.1f", se[0], se[1], se[2]);
                std::printf("%-6s %-15s %-7s %-20s %-20s %-20s %-20s\n", kSignals[sig], pathName(p).c_str(),
                            louder ? "+6 dB" : "= echo", a[0], a[1], a[2], a[3]);
            }
        }
    }
    if (corpus.empty()) {
        std::printf("  skipped: no speech corpus in LC_BENCH_CORPUS\n");
        return;
    }
    std::printf("  ours: gain %.1f .. %.1f dB, SNR %.1f .. %.1f dB, ERLE lost %.1f .. %.1f dB\n", gain.lo,
                gain.hi, snr.lo, snr.hi, lost.lo, lost.hi);
    goal("near-end gain 0 +- 1 dB (ours)", gain.lo >= -1.0 && gain.hi <= 1.0);
    goal("near-end SNR >= 25 dB (ours)", snr.lo >= 25.0);
    goal("ERLE lost <= 3 dB (ours)", lost.hi <= 3.0);
}

// Echo-path change at 3 s (a transfer, a flash): another path of its own
// delay, dispersion and loss. Time from the change to a linear ERLE of
// 20 dB again, the worst linear ERLE meanwhile (0.1 s windows), and the
// loudest 0.1 s of echo after the NLP then (no near-end background).
void pathChangeTable(const std::vector<int16_t>& corpus) {
    const size_t n = at(6.0);
    const size_t change = at(3.0);
    std::printf("\nEcho-path change at 3 s: time back to 20 dB, worst linear ERLE meanwhile (0.1 s windows), "
                "loudest\n"
                "echo after the NLP in the 1.5 s after the change (0.1 s, dBm0)\n");
    std::printf("%-6s %-32s %-26s %-26s\n", "signal", "path, then", "ours back / worst / L_RET", "spandsp");
    Range back, worst;
    for (int sig = 0; sig < 2; ++sig) {
        if (sig == 0 && corpus.empty())
            continue;
        for (size_t k = 0; k < std::size(kPaths); ++k) {
            const PathCase& p = kPaths[k];
            const PathCase& q = kPaths[(k + 3) % std::size(kPaths)];
            const Signal ref = line(farEnd(sig, corpus, n, 41));
            const Signal first = convolve(ref, echoPath(p.delay, p.spanMs, p.erl, p.seed));
            const Signal second = convolve(ref, echoPath(q.delay, q.spanMs, q.erl, q.seed + 10));
            Signal echo(n);
            for (size_t i = 0; i < n; ++i)
                echo[i] = i < change ? first[i] : second[i];
            const Outputs o = runAll(ref, line(echo));
            auto col = [&](const Signal& linearOut, const Signal& fullOut, Range* b, Range* w) {
                const Signal left = minus(linearOut, Signal(n, 0.0));
                const double t = timeTo(echo, left, 20.0, 3.0);
                double lowest = 1e9;
                double loudest = -1e9;
                const double until = t < 0 ? 6.0 : 3.0 + t;
                for (double e = 3.1; e <= until + 1e-9; e += 0.1) {
                    if (dbm0(echo, at(e - 0.1), at(e)) >= -45.0)
                        lowest = std::min(lowest, erleAt(echo, left, e, 0.1));
                }
                for (double e = 3.1; e <= 4.5 + 1e-9; e += 0.1)
                    loudest = std::max(loudest, dbm0(fullOut, at(e - 0.1), at(e)));
                if (b) {
                    b->add(t < 0 ? 99.0 : t);
                    w->add(lowest);
                }
                char s[48];
                std::snprintf(s, sizeof s, "%-7s %6.1f %6.1f", seconds(t).c_str(), lowest, loudest);
                return std::string(s);
            };
            const std::string ours = col(o.oursLinear, o.oursFull, &back, &worst);
            const std::string theirs = col(o.spandspLinear, o.spandspFull, nullptr, nullptr);
            std::printf("%-6s %-32s %-26s %-26s\n", kSignals[sig], (pathName(p) + ", " + pathName(q)).c_str(),
                        ours.c_str(), theirs.c_str());
        }
    }
    std::printf("  ours: back to 20 dB in %.2f s .. %s, worst ERLE %.1f .. %.1f dB\n", back.lo,
                slowest(back).c_str(), worst.lo, worst.hi);
    goal("back to 20 dB in <= 0.5 s and never below 0 dB (ours)", back.hi <= 0.5 && worst.lo >= 0.0);
}

// Seconds per frame of run(frame, channel) over frames x channels, the
// best of five runs (the machine may be shared).
template <class Run> double bestPerFrame(size_t frames, int channels, Run run) {
    double best = 1e9;
    for (int pass = 0; pass < 5; ++pass) {
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                run(f, c);
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, secs / static_cast<double>(frames * channels));
    }
    return best;
}

// The arithmetic floor of a 256-tap echo canceller: plain NLMS, one pass
// over the taps per sample that applies the update and takes the next
// estimate (the reference power kept as a running sum), in 8-float vectors
// with four accumulators, built for the same targets as ours.
// The 8-float vectors never cross a call boundary (the load helper is
// always inlined), so GCC's ABI note for them on baseline targets does not
// apply.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float Floats8 __attribute__((vector_size(32)));
struct PlainNlms {
    alignas(32) float w[256] = {};
    alignas(32) float x[256 + kFrame] = {};
    float power = 0.0f;
    void process(const float* rx, const float* ref, int n, float* err) {
        for (int i = 0; i < n; ++i)
            x[256 + i] = ref[i];
        power = run(w, x, rx, n, err, power);
        std::memmove(x, x + n, 256 * sizeof(float));
    }
    [[gnu::always_inline]] static Floats8 load(const float* p) {
        Floats8 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    LC_TARGET_CLONES static float run(float* w, const float* x, const float* rx, int n, float* err,
                                      float power) {
        float y = 0.0f;
        for (int k = 0; k < 256; ++k)
            y += w[k] * x[k + 1];
        for (int i = 0; i < n; ++i) {
            const float* xi = x + i + 1;
            power += xi[255] * xi[255] - x[i] * x[i];
            // The normalisation does not wait for the error.
            const float norm = 0.5f / (std::max(power, 0.0f) + 256000.0f);
            err[i] = rx[i] - y;
            const float g = norm * err[i];
            // The update and the next sample's estimate in one pass.
            Floats8 a0{}, a1{}, a2{}, a3{};
            for (int k = 0; k < 256; k += 32) {
                const Floats8 v0 = load(w + k) + g * load(xi + k);
                const Floats8 v1 = load(w + k + 8) + g * load(xi + k + 8);
                const Floats8 v2 = load(w + k + 16) + g * load(xi + k + 16);
                const Floats8 v3 = load(w + k + 24) + g * load(xi + k + 24);
                std::memcpy(w + k, &v0, sizeof v0);
                std::memcpy(w + k + 8, &v1, sizeof v1);
                std::memcpy(w + k + 16, &v2, sizeof v2);
                std::memcpy(w + k + 24, &v3, sizeof v3);
                a0 += v0 * load(xi + 1 + k);
                a1 += v1 * load(xi + 9 + k);
                a2 += v2 * load(xi + 17 + k);
                a3 += v3 * load(xi + 25 + k);
            }
            const Floats8 s = (a0 + a1) + (a2 + a3);
            y = ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
        }
        return power;
    }
};

// CPU: one canceller per channel, 80-sample frames, far-end speech
// (continuous, no idle channel) with echo, beside the arithmetic floor.
void cpuTable(const std::vector<int16_t>& corpus) {
    const size_t frames = 3000;
    const Signal ref = line(corpus.empty() ? bench::whiteNoise(frames * kFrame, -18.0, 14)
                                           : speech(corpus, 500000, frames * kFrame, 1.0));
    const Signal rx = line(convolve(ref, echoPath(24, 12, 10.0, 5)));
    std::vector<int16_t> ref16(ref.begin(), ref.end()), rx16(rx.begin(), rx.end());
    std::vector<float> refF(ref.begin(), ref.end()), rxF(rx.begin(), rx.end());
    constexpr int kChannels = 16;
    std::vector<int16_t> buf(kFrame);
    float e[kFrame], y[kFrame];
    std::vector<EchoCanceller> ecs(kChannels);
    std::vector<EchoAdaptiveFilter> filters(kChannels);
    std::vector<PlainNlms> plain(kChannels);
    const double linear = bestPerFrame(frames, kChannels, [&](size_t f, int c) {
        filters[c].process(rxF.data() + f * kFrame, refF.data() + f * kFrame, kFrame, e, y);
    });
    const double floor = bestPerFrame(frames, kChannels, [&](size_t f, int c) {
        plain[c].process(rxF.data() + f * kFrame, refF.data() + f * kFrame, kFrame, e);
    });
    const double ours = bestPerFrame(frames, kChannels, [&](size_t f, int c) {
        std::copy(rx16.begin() + static_cast<long>(f * kFrame),
                  rx16.begin() + static_cast<long>((f + 1) * kFrame), buf.begin());
        ecs[c].process(buf, std::span<const int16_t>(ref16.data() + f * kFrame, kFrame));
    });
    double theirs = 0.0;
    {
        // Only the reference's own prints are silenced: the table below is ours.
        SilentLibrary quiet;
        std::vector<echo_can_state_t*> sps(kChannels);
        for (auto& sp : sps)
            sp = echo_can_init(256, ECHO_CAN_USE_ADAPTION | ECHO_CAN_USE_NLP | ECHO_CAN_USE_CNG);
        theirs = bestPerFrame(frames, kChannels, [&](size_t f, int c) {
            for (size_t i = f * kFrame; i < (f + 1) * kFrame; ++i)
                buf[i % kFrame] = echo_can_update(sps[c], ref16[i], rx16[i]);
        });
        for (auto* sp : sps)
            echo_can_free(sp);
    }
    std::printf(
        "\nCPU per 10 ms frame, best of 5 runs over %d channels each (the reference's traces silenced at\n"
        "their print call): ours %.2f us (its two-path linear part %.2f us; 240 channels: %.1f%% of one\n"
        "core), spandsp %.2f us (%.1f%%); arithmetic floor (plain 256-tap NLMS) %.2f us\n",
        kChannels, ours * 1e6, linear * 1e6, ours * 240 * 100 * 100, theirs * 1e6, theirs * 240 * 100 * 100,
        floor * 1e6);
    goal("whole canceller within 2x the arithmetic floor (ours)", ours <= 2.0 * floor);
}

} // namespace

int main() {
    const auto corpus = bench::loadCorpus();
    if (corpus.empty())
        std::printf("(no speech corpus in LC_BENCH_CORPUS: white noise only)\n");
    convergenceTables(corpus);
    comfortNoiseTable(corpus);
    doubleTalkTable(corpus);
    pathChangeTable(corpus);
    cpuTable(corpus);
    std::printf("\n%s\n", g_missed ? "Some goals missed." : "All goals met.");
    return 0;
}
