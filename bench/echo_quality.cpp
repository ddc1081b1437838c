// Echo canceller quality beside spandsp's echo_can: synthetic line echo
// paths (dispersion 4-20 ms after a bulk delay, echo return loss 6-20 dB)
// driven by the speech corpus and by white noise, with near-end background
// noise at -60 dBm0. Prints the echo return loss enhancement (ERLE) over the
// 0.5 s ending at 1 s, 2 s and 5 s, for the linear filter and for the whole
// canceller (with its non-linear processor), then a double-talk section:
// near-end speech distortion and ERLE after it, for both cancellers with and
// without their non-linear processors. Ends with CPU per frame, timed the
// same way for both (best of three runs over 16 channels).
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_signals.h"
#include "echo_adaptive_filter.h"
#include "echo_canceller.h"
#include "line_signals.h"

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

// Hybrid-like response: a decaying oscillation plus a little randomness.
std::vector<double> echoPath(int delaySamples, int spanMs, double erlDb, uint32_t seed) {
    lc::test::Rng r{seed};
    return lc::test::lineEchoPath(delaySamples, spanMs, erlDb, [&r](int k, int span) {
        return std::exp(-5.0 * k / span) * (std::cos(2.0 * M_PI * 0.09 * k) + 0.3 * r.gauss());
    });
}

double energy(const std::vector<double>& v, size_t from, size_t to) {
    double e = 1e-3;
    for (size_t i = from; i < to && i < v.size(); ++i)
        e += v[i] * v[i];
    return e;
}
double db(double r) {
    return 10.0 * std::log10(r);
}

struct Outputs {
    std::vector<double> oursLinear, oursFull, spandspLinear, spandspFull;
};

// ref: the sent audio; rx: echo + near end, both as they cross the line (mu-law).
Outputs runAll(const std::vector<int16_t>& ref, const std::vector<int16_t>& rx) {
    const size_t n = rx.size();
    Outputs o{std::vector<double>(n), std::vector<double>(n), std::vector<double>(n), std::vector<double>(n)};
    EchoAdaptiveFilter lin;
    EchoCanceller full;
    float d[kFrame], x[kFrame], e[kFrame], y[kFrame];
    int16_t buf[kFrame];
    for (size_t at = 0; at + kFrame <= n; at += kFrame) {
        for (int i = 0; i < kFrame; ++i) {
            d[i] = rx[at + i];
            x[i] = ref[at + i];
            buf[i] = rx[at + i];
        }
        lin.process(d, x, kFrame, e, y);
        full.process(std::span<int16_t>(buf, kFrame), std::span<const int16_t>(ref.data() + at, kFrame));
        for (int i = 0; i < kFrame; ++i) {
            o.oursLinear[at + i] = e[i];
            o.oursFull[at + i] = buf[i];
        }
    }
    SilentLibrary quiet;
    echo_can_state_t* a = echo_can_init(256, ECHO_CAN_USE_ADAPTION);
    echo_can_state_t* b = echo_can_init(256, ECHO_CAN_USE_ADAPTION | ECHO_CAN_USE_NLP | ECHO_CAN_USE_CNG);
    for (size_t i = 0; i < n; ++i) {
        o.spandspLinear[i] = echo_can_update(a, ref[i], rx[i]);
        o.spandspFull[i] = echo_can_update(b, ref[i], rx[i]);
    }
    echo_can_free(a);
    echo_can_free(b);
    return o;
}

// ERLE over [t - 0.5 s, t) for t <= 2 s, else [t - 1 s, t) (speech pauses):
// echo energy / energy of the echo left in out.
// For the linear filters the near-end background (which they pass
// unchanged) is taken out first; the outputs with a non-linear processor are
// measured as they are, comfort noise included.
double erleAt(const std::vector<double>& echo, const std::vector<double>& out, double t,
              const std::vector<double>* passed = nullptr) {
    const size_t to = static_cast<size_t>(t * kRate);
    const size_t from = to - (t <= 2.0 ? kRate / 2 : kRate);
    if (passed == nullptr)
        return db(energy(echo, from, to) / energy(out, from, to));
    std::vector<double> left(out.size());
    for (size_t i = from; i < to; ++i)
        left[i] = out[i] - (*passed)[i];
    return db(energy(echo, from, to) / energy(left, from, to));
}

// Seconds per frame of run(frame, channel) over frames x channels, the
// best of three runs (the machine may be shared).
template <class Run> double bestPerFrame(size_t frames, int channels, Run run) {
    double best = 1e9;
    for (int pass = 0; pass < 3; ++pass) {
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                run(f, c);
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, secs / static_cast<double>(frames * channels));
    }
    return best;
}

std::vector<int16_t> line(const std::vector<double>& v) {
    std::vector<int16_t> out(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        out[i] = bench::viaUlaw(v[i]);
    return out;
}

std::vector<double> speech(const std::vector<int16_t>& corpus, size_t at, size_t n, double gain) {
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = corpus.empty() ? 0.0 : gain * corpus[(at + i) % corpus.size()];
    return v;
}

} // namespace

int main() {
    const auto corpus = bench::loadCorpus();
    if (corpus.empty())
        std::printf("(no speech corpus in LC_BENCH_CORPUS: white noise only)\n");
    const size_t n = 6 * kRate;
    struct PathCase {
        int delay, spanMs;
        double erl;
    };
    const PathCase paths[] = {{8, 4, 6}, {40, 8, 10}, {16, 12, 15}, {64, 16, 20}, {24, 20, 6}, {80, 20, 12}};
    std::printf(
        "ERLE in dB over 0.5-1.0 s / 1.5-2.0 s / 4-5 s; goal >= 30 dB at 2 s. Linear filters: echo left\n"
        "after taking out the -60 dBm0 background; with NLP: all that is left (comfort noise included).\n"
        "G.711 floor: what a perfect linear canceller would show, the received signal's mu-law\n"
        "quantisation counted as echo left\n");
    std::printf("%-6s %-16s %-20s %-20s %-20s %-20s %-20s\n", "signal", "path", "G.711 floor", "ours linear",
                "spandsp linear", "ours + NLP", "spandsp + NLP/CNG");
    const auto background = bench::whiteNoise(n, -60.0, 5);
    // Lowest and highest ERLE at 2 s per signal and column.
    // Columns 0-4 as printed; 5 and 6: the outputs with NLP over the near end's background
    // in the same window (0 dB: the background kept, or comfort noise at its
    // level; far below: the line muted).
    double lo[2][7], hi[2][7];
    for (int sig = 0; sig < 2; ++sig)
        for (int k = 0; k < 7; ++k)
            lo[sig][k] = 1e9, hi[sig][k] = -1e9;
    for (int sig = 0; sig < 2; ++sig) {
        if (sig == 0 && corpus.empty())
            continue;
        for (const auto& p : paths) {
            const auto farEnd = sig == 0 ? speech(corpus, 20000, n, 1.0) : bench::whiteNoise(n, -18.0, 9);
            const auto ref = line(farEnd);
            std::vector<double> refD(ref.begin(), ref.end());
            const auto echo = convolve(refD, echoPath(p.delay, p.spanMs, p.erl, 3));
            std::vector<double> rxD(n);
            for (size_t i = 0; i < n; ++i)
                rxD[i] = echo[i] + background[i];
            const auto rx = line(rxD);
            const auto o = runAll(ref, rx);
            std::vector<double> perfect(n);
            for (size_t i = 0; i < n; ++i)
                perfect[i] = rx[i] - echo[i];
            char path[48];
            std::snprintf(path, sizeof path, "%d+%dms %gdB", p.delay, p.spanMs, p.erl);
            int column = 0;
            auto col = [&](const std::vector<double>& out, const std::vector<double>* passed) {
                const double at2 = erleAt(echo, out, 2.0, passed);
                lo[sig][column] = std::min(lo[sig][column], at2);
                hi[sig][column] = std::max(hi[sig][column], at2);
                ++column;
                char b[32];
                std::snprintf(b, sizeof b, "%5.1f %5.1f %5.1f", erleAt(echo, out, 1.0, passed),
                              erleAt(echo, out, 2.0, passed), erleAt(echo, out, 5.0, passed));
                return std::string(b);
            };
            const std::string floor = col(perfect, &background);
            // One after the other: col() fills the ranges in column order.
            const std::string oursLinear = col(o.oursLinear, &background);
            const std::string spandspLinear = col(o.spandspLinear, &background);
            const std::string oursFull = col(o.oursFull, nullptr);
            const std::string spandspFull = col(o.spandspFull, nullptr);
            for (int k = 5; k < 7; ++k) {
                const auto& out = k == 5 ? o.oursFull : o.spandspFull;
                const double over =
                    db(energy(out, 3 * kRate / 2, 2 * kRate) / energy(background, 3 * kRate / 2, 2 * kRate));
                lo[sig][k] = std::min(lo[sig][k], over);
                hi[sig][k] = std::max(hi[sig][k], over);
            }
            std::printf("%-6s %-16s %-20s %-20s %-20s %-20s %-20s\n", sig == 0 ? "speech" : "noise", path,
                        floor.c_str(), oursLinear.c_str(), spandspLinear.c_str(), oursFull.c_str(),
                        spandspFull.c_str());
        }
    }
    for (int sig = 0; sig < 2; ++sig) {
        if (sig == 0 && corpus.empty())
            continue;
        std::printf("%-6s %-16s", sig == 0 ? "speech" : "noise", "range at 2 s");
        for (int k = 0; k < 5; ++k)
            std::printf(" %5.1f .. %-11.1f", lo[sig][k], hi[sig][k]);
        std::printf("\n");
    }
    for (int sig = 0; sig < 2; ++sig) {
        if (sig == 0 && corpus.empty())
            continue;
        std::printf(
            "%-6s output with NLP over the -60 dBm0 background at 1.5-2.0 s: ours %.1f .. %.1f dB, spandsp "
            "%.1f .. %.1f dB\n",
            sig == 0 ? "speech" : "noise", lo[sig][5], hi[sig][5], lo[sig][6], hi[sig][6]);
    }

    // Double talk: far-end speech (or noise) throughout, near-end speech of
    // another talker from 4 s to 7 s at the echo's level and 6 dB above.
    std::printf(
        "\nDouble talk 4-7 s, echo path 24+12ms, ERL 10 dB: near-end distortion during it (near / (out - "
        "near),\n"
        "dB, higher is better) and ERLE over 7.0-7.5 s and 9.5-10 s, background included (no divergence)\n");
    std::printf("%-28s %-24s %-24s %-24s %-24s\n", "case", "ours linear", "spandsp linear", "ours + NLP",
                "spandsp + NLP/CNG");
    const size_t m = 10 * kRate;
    for (int c = 0; c < 4; ++c) {
        const bool noiseFar = c >= 2 || corpus.empty();
        const double nearGain = (c % 2 == 0) ? 0.32 : 0.64; // about the echo level, then 6 dB louder
        const auto farEnd = noiseFar ? bench::whiteNoise(m, -18.0, 11) : speech(corpus, 300000, m, 1.0);
        const auto ref = line(farEnd);
        std::vector<double> refD(ref.begin(), ref.end());
        const auto echo = convolve(refD, echoPath(24, 12, 10.0, 4));
        auto near = corpus.empty() ? bench::whiteNoise(m, -28.0, 12) : speech(corpus, 1200000, m, nearGain);
        for (size_t i = 0; i < m; ++i)
            if (i < 4u * kRate || i >= 7u * kRate)
                near[i] = 0.0;
        const auto bg = bench::whiteNoise(m, -60.0, 13);
        std::vector<double> rxD(m);
        for (size_t i = 0; i < m; ++i)
            rxD[i] = echo[i] + near[i] + bg[i];
        const auto o = runAll(ref, line(rxD));
        auto col = [&](const std::vector<double>& out) {
            std::vector<double> diff(m);
            for (size_t i = 0; i < m; ++i)
                diff[i] = out[i] - near[i];
            char b[40];
            const auto after = [&](double from, double to) {
                const size_t a = static_cast<size_t>(from * kRate);
                const size_t z = static_cast<size_t>(to * kRate);
                return db(energy(echo, a, z) / energy(out, a, z));
            };
            std::snprintf(b, sizeof b, "%5.1f | %5.1f %5.1f",
                          db(energy(near, 4 * kRate, 7 * kRate) / energy(diff, 4 * kRate, 7 * kRate)),
                          after(7.0, 7.5), after(9.5, 10.0));
            return std::string(b);
        };
        char name[48];
        std::snprintf(name, sizeof name, "%s far, near %s", noiseFar ? "noise" : "speech",
                      c % 2 == 0 ? "= echo" : "+6 dB");
        std::printf("%-28s %-24s %-24s %-24s %-24s\n", name, col(o.oursLinear).c_str(),
                    col(o.spandspLinear).c_str(), col(o.oursFull).c_str(), col(o.spandspFull).c_str());
    }

    // CPU: one canceller per channel, 80-sample frames, far-end speech
    // (continuous, no idle channel) with echo; time per frame and the share
    // of one core for 240 channels.
    {
        const size_t frames = 3000;
        const auto farEnd = corpus.empty() ? bench::whiteNoise(frames * kFrame, -18.0, 14)
                                           : speech(corpus, 500000, frames * kFrame, 1.0);
        const auto ref = line(farEnd);
        std::vector<double> refD(ref.begin(), ref.end());
        const auto rx = line(convolve(refD, echoPath(24, 12, 10.0, 5)));
        constexpr int kChannels = 16;
        std::vector<int16_t> buf(kFrame);
        std::vector<EchoCanceller> ecs(kChannels);
        const double ours = bestPerFrame(frames, kChannels, [&](size_t f, int c) {
            std::copy(rx.begin() + static_cast<long>(f * kFrame),
                      rx.begin() + static_cast<long>((f + 1) * kFrame), buf.begin());
            ecs[c].process(buf, std::span<const int16_t>(ref.data() + f * kFrame, kFrame));
        });
        SilentLibrary quiet;
        std::vector<echo_can_state_t*> sps(kChannels);
        for (auto& sp : sps)
            sp = echo_can_init(256, ECHO_CAN_USE_ADAPTION | ECHO_CAN_USE_NLP | ECHO_CAN_USE_CNG);
        const double theirs = bestPerFrame(frames, kChannels, [&](size_t f, int c) {
            for (size_t i = f * kFrame; i < (f + 1) * kFrame; ++i)
                buf[i % kFrame] = echo_can_update(sps[c], ref[i], rx[i]);
        });
        for (auto* sp : sps)
            echo_can_free(sp);
        std::printf(
            "\nCPU per 10 ms frame, best of 3 runs over %d channels each (the reference's traces\n"
            "silenced at their print call): ours %.2f us (240 channels: %.1f%% of one core), spandsp\n"
            "%.2f us (%.1f%%)\n",
            kChannels, ours * 1e6, ours * 240 * 100 * 100, theirs * 1e6, theirs * 240 * 100 * 100);
    }
    return 0;
}
