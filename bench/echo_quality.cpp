// Echo canceller quality beside spandsp's echo_can: synthetic line echo
// paths (dispersion 4-20 ms after a bulk delay, echo return loss 6-20 dB)
// driven by the speech corpus and by white noise, with near-end background
// noise at -60 dBm0. Prints the echo return loss enhancement (ERLE) over the
// 0.5 s ending at 1 s, 2 s and 5 s, for the linear filter and for the whole
// canceller (with its non-linear processor), then a double-talk section:
// near-end speech distortion and ERLE after it. Ends with CPU per frame.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_signals.h"
#include "echo_adaptive_filter.h"
#include "echo_canceller.h"
#include "line_signals.h"

namespace {

using bench::kFrame;
using bench::kRate;
using lc::dsp::EchoAdaptiveFilter;
using lc::dsp::EchoCanceller;
using lc::test::convolve;
using lc::test::QuietStdout;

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
    QuietStdout quiet;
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
        "after taking out the -60 dBm0 background; with NLP: all that is left (comfort noise included)\n");
    std::printf("%-6s %-16s %-20s %-20s %-20s %-20s\n", "signal", "path", "ours linear", "spandsp linear",
                "ours + NLP", "spandsp + NLP/CNG");
    const auto background = bench::whiteNoise(n, -60.0, 5);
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
            const auto o = runAll(ref, line(rxD));
            char path[48];
            std::snprintf(path, sizeof path, "%d+%dms %gdB", p.delay, p.spanMs, p.erl);
            auto col = [&](const std::vector<double>& out, const std::vector<double>* passed) {
                char b[32];
                std::snprintf(b, sizeof b, "%5.1f %5.1f %5.1f", erleAt(echo, out, 1.0, passed),
                              erleAt(echo, out, 2.0, passed), erleAt(echo, out, 5.0, passed));
                return std::string(b);
            };
            std::printf("%-6s %-16s %-20s %-20s %-20s %-20s\n", sig == 0 ? "speech" : "noise", path,
                        col(o.oursLinear, &background).c_str(), col(o.spandspLinear, &background).c_str(),
                        col(o.oursFull, nullptr).c_str(), col(o.spandspFull, nullptr).c_str());
        }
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
        std::vector<EchoCanceller> ecs(kChannels);
        std::vector<int16_t> buf(kFrame);
        // Best of three runs: the machine may be shared.
        double perFrame = 1e9;
        for (int run = 0; run < 3; ++run) {
            const auto t0 = std::chrono::steady_clock::now();
            for (size_t f = 0; f < frames; ++f)
                for (auto& ec : ecs) {
                    std::copy(rx.begin() + static_cast<long>(f * kFrame),
                              rx.begin() + static_cast<long>((f + 1) * kFrame), buf.begin());
                    ec.process(buf, std::span<const int16_t>(ref.data() + f * kFrame, kFrame));
                }
            const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            perFrame = std::min(perFrame, secs / (frames * kChannels));
        }
        std::vector<int16_t> sbuf(kFrame);
        double spPerFrame = 0.0;
        {
            QuietStdout quiet;
            echo_can_state_t* s =
                echo_can_init(256, ECHO_CAN_USE_ADAPTION | ECHO_CAN_USE_NLP | ECHO_CAN_USE_CNG);
            const auto s0 = std::chrono::steady_clock::now();
            for (size_t i = 0; i < frames * kFrame; ++i)
                sbuf[i % kFrame] = echo_can_update(s, ref[i], rx[i]);
            spPerFrame =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - s0).count() / frames;
            echo_can_free(s);
        }
        std::printf("\nCPU per 10 ms frame: ours %.2f us (240 channels: %.1f%% of one core), spandsp %.2f us "
                    "(%.1f%%; its traces were discarded)\n",
                    perFrame * 1e6, perFrame * 240 * 100 * 100, spPerFrame * 1e6,
                    spPerFrame * 240 * 100 * 100);
    }
    return 0;
}
