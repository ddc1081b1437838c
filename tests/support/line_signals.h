// SPDX-License-Identifier: Apache-2.0
// Synthetic line signals shared by the DSP tests and the benchmarks: a
// seeded noise source, line echo paths and their convolution, 16-bit
// clipping, and a guard that hides what the reference library prints.
// Test and benchmark code only; plain values, any one thread at a time.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace lc::test {

// Linear congruential generator: uniform in [0, 1), and roughly Gaussian
// (sum of twelve uniforms) with mean 0 and variance 1.
struct Rng {
    uint32_t s;
    double uniform() {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) * (1.0 / 16777216.0);
    }
    double gauss() {
        double a = 0.0;
        for (int i = 0; i < 12; ++i)
            a += uniform();
        return a - 6.0;
    }
};

// n samples of Gaussian noise of the given RMS (16-bit linear scale).
inline std::vector<double> gaussNoise(size_t n, double rms, uint32_t seed) {
    Rng r{seed};
    std::vector<double> v(n);
    for (auto& x : v)
        x = r.gauss() * rms;
    return v;
}

inline int16_t clip16(double v) {
    return static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

// Impulse response of a line echo path at 8 kHz: delaySamples of bulk delay,
// then spanMs of the response tap(k, span) (k = 0 .. span - 1, span in
// samples), scaled to an echo return loss of erlDb.
template <class Tap> std::vector<double> lineEchoPath(int delaySamples, int spanMs, double erlDb, Tap tap) {
    const int span = spanMs * 8000 / 1000;
    std::vector<double> h(delaySamples + span, 0.0);
    double e = 0;
    for (int k = 0; k < span; ++k) {
        const double v = tap(k, span);
        h[delaySamples + k] = v;
        e += v * v;
    }
    const double g = std::pow(10.0, -erlDb / 20.0) / std::sqrt(e);
    for (auto& v : h)
        v *= g;
    return h;
}

// x through the echo path h, as long as x.
inline std::vector<double> convolve(const std::vector<double>& x, const std::vector<double>& h) {
    std::vector<double> y(x.size(), 0.0);
    for (size_t n = 0; n < x.size(); ++n)
        for (size_t k = 0; k < h.size() && k <= n; ++k)
            y[n] += h[k] * x[n - k];
    return y;
}

// spandsp 0.0.6's echo canceller prints adaption traces on stdout: standard
// output goes to /dev/null while one of these lives.
class QuietStdout {
  public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(1);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        close(devNull);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

  private:
    int saved_;
};

} // namespace lc::test
