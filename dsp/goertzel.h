// SPDX-License-Identifier: Apache-2.0
// Goertzel filters: single-bin DFTs of a block of samples, updated one
// sample at a time. Plain values, no allocation; any thread that owns them.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>

namespace lc::dsp {

inline constexpr double kPi = 3.14159265358979323846;

// Sine and cosine usable in constant expressions, so that filter tables are
// built at compile time (Taylor series after reduction to [-pi, pi]).
constexpr double ConstSin(double x) {
    while (x > kPi)
        x -= 2.0 * kPi;
    while (x < -kPi)
        x += 2.0 * kPi;
    double term = x;
    double sum = x;
    for (int k = 1; k < 20; ++k) {
        term *= -x * x / ((2.0 * k) * (2.0 * k + 1.0));
        sum += term;
    }
    return sum;
}
constexpr double ConstCos(double x) {
    return ConstSin(x + kPi / 2.0);
}

// Coefficients of a bank of N bins: 2 cos(w), cos(w), sin(w) per bin, with
// w = 2 pi f / fs.
template <std::size_t N> struct GoertzelCoeffs {
    std::array<float, N> twoCos{};
    std::array<float, N> cosW{};
    std::array<float, N> sinW{};
};

template <std::size_t N>
constexpr GoertzelCoeffs<N> MakeGoertzelCoeffs(const std::array<double, N>& frequenciesHz,
                                               double sampleRateHz) {
    GoertzelCoeffs<N> c{};
    for (std::size_t i = 0; i < N; ++i) {
        const double w = 2.0 * kPi * frequenciesHz[i] / sampleRateHz;
        c.twoCos[i] = static_cast<float>(2.0 * ConstCos(w));
        c.cosW[i] = static_cast<float>(ConstCos(w));
        c.sinW[i] = static_cast<float>(ConstSin(w));
    }
    return c;
}

// State of N Goertzel bins (N a multiple of 4) over the current block, side
// by side so that every bin advances at once. After M updates,
// real(i) and imag(i) give y = exp(j w (M-1)) * sum x[n] exp(-j w n) of bin
// i; |y|^2 is the bin energy.
template <std::size_t N> struct GoertzelBank {
    std::array<float, N> s1{};
    std::array<float, N> s2{};

    // Feeds n samples. The state is held in registers, four bins to a
    // vector, and two samples are taken per step:
    //   s[k]   = x[k] + c s[k-1] - s[k-2]
    //   s[k+1] = x[k+1] + c x[k] - c s[k-2] + (c^2 - 1) s[k-1]
    // which shortens the dependency chain that bounds the speed.
    void update(const GoertzelCoeffs<N>& c, const float* x, std::size_t n) {
        static_assert(N % 4 == 0, "bins are processed four at a time");
        using Float4 = float __attribute__((vector_size(16)));
        constexpr std::size_t kVectors = N / 4;
        Float4 a[kVectors], b[kVectors], k2[kVectors], k3[kVectors];
        std::memcpy(a, s1.data(), sizeof a);
        std::memcpy(b, s2.data(), sizeof b);
        std::memcpy(k2, c.twoCos.data(), sizeof k2);
#pragma GCC unroll 8
        for (std::size_t v = 0; v < kVectors; ++v)
            k3[v] = k2[v] * k2[v] - 1.0f;
        std::size_t k = 0;
        for (; k + 1 < n; k += 2) {
            const Float4 x0 = Float4{} + x[k];
            const Float4 x1 = Float4{} + x[k + 1];
#pragma GCC unroll 8
            for (std::size_t v = 0; v < kVectors; ++v) {
                const Float4 first = (x0 - b[v]) + k2[v] * a[v];
                const Float4 second = (x1 + k2[v] * x0) + (k3[v] * a[v] - k2[v] * b[v]);
                b[v] = first;
                a[v] = second;
            }
        }
        if (k < n) {
            const Float4 x0 = Float4{} + x[k];
#pragma GCC unroll 8
            for (std::size_t v = 0; v < kVectors; ++v) {
                const Float4 s0 = (x0 - b[v]) + k2[v] * a[v];
                b[v] = a[v];
                a[v] = s0;
            }
        }
        std::memcpy(s1.data(), a, sizeof a);
        std::memcpy(s2.data(), b, sizeof b);
    }
    float real(const GoertzelCoeffs<N>& c, std::size_t i) const {
        return s1[i] - c.cosW[i] * s2[i];
    }
    float imag(const GoertzelCoeffs<N>& c, std::size_t i) const {
        return c.sinW[i] * s2[i];
    }
    void reset() {
        s1.fill(0.0f);
        s2.fill(0.0f);
    }
};

} // namespace lc::dsp
