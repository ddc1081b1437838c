// Goertzel filter: the single-bin DFT of a block of samples, updated one
// sample at a time. Plain value, no allocation; any thread that owns it.
#pragma once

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

// Coefficient set of one bin: 2 cos(w), cos(w), sin(w) with w = 2 pi f / fs.
struct GoertzelCoeffs {
    float twoCos = 0.0f;
    float cosW = 0.0f;
    float sinW = 0.0f;
};

constexpr GoertzelCoeffs MakeGoertzelCoeffs(double frequencyHz, double sampleRateHz) {
    const double w = 2.0 * kPi * frequencyHz / sampleRateHz;
    return {static_cast<float>(2.0 * ConstCos(w)), static_cast<float>(ConstCos(w)),
            static_cast<float>(ConstSin(w))};
}

// State of one bin over the current block. After N updates, real() and imag()
// give y = exp(j w (N-1)) * sum x[n] exp(-j w n); |y|^2 is the bin energy.
struct Goertzel {
    float s1 = 0.0f;
    float s2 = 0.0f;

    void update(const GoertzelCoeffs &c, float x) {
        const float s0 = x + c.twoCos * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    float real(const GoertzelCoeffs &c) const { return s1 - c.cosW * s2; }
    float imag(const GoertzelCoeffs &c) const { return c.sinW * s2; }
    float energy(const GoertzelCoeffs &c) const { return s1 * s1 + s2 * s2 - c.twoCos * s1 * s2; }
    void reset() { s1 = s2 = 0.0f; }
};

} // namespace lc::dsp
