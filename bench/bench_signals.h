// SPDX-License-Identifier: Apache-2.0
// Signals shared by the benchmarks: the speech corpus, white noise at a
// level, music-like test signals, G.711 line round trip (on top of the line
// signals they share with the tests). Benchmark code only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

#include <spandsp.h>

#include "g711.h"
#include "line_signals.h"

namespace bench {

constexpr int kRate = 8000;
constexpr int kFrame = 80;

// Speech corpus of $LC_BENCH_CORPUS (8 kHz s16le mono, bench/make-speech-corpus.sh);
// empty when it is missing.
inline std::vector<int16_t> loadCorpus() {
    const char* path = std::getenv("LC_BENCH_CORPUS");
    std::vector<int16_t> out;
    if (path == nullptr)
        return out;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return out;
    int16_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, sizeof buf[0], 4096, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

// RMS of a sine at dbm0, 16-bit linear.
inline double rmsOfDbm0(double dbm0) {
    return lc::dsp::kZeroDbm0Peak / std::numbers::sqrt2 * std::pow(10.0, dbm0 / 20.0);
}

inline std::vector<double> whiteNoise(size_t n, double dbm0, uint32_t seed) {
    return lc::test::gaussNoise(n, rmsOfDbm0(dbm0), seed);
}

inline int16_t viaUlaw(double v) {
    return ulaw_to_linear(linear_to_ulaw(lc::test::clip16(v)));
}

// Music-like signals: notes with harmonics (piano-like decay or organ-like
// sustain) on a scale that includes 400-450 Hz, legato or with short gaps,
// and chords. kind 0..3.
inline std::vector<int16_t> music(int kind, int seconds, uint32_t seed) {
    static constexpr double kScale[] = {261.6, 293.7, 329.6, 349.2, 392.0, 440.0, 493.9, 523.3, 587.3, 659.3};
    lc::test::Rng r{seed};
    std::vector<int16_t> out(static_cast<size_t>(seconds) * kRate);
    size_t at = 0;
    while (at < out.size()) {
        const int beats = 1 + static_cast<int>(r.uniform() * 3);
        const size_t len = static_cast<size_t>(beats * (kind == 2 ? 0.25 : 0.5) * kRate);
        const double f0 = kScale[static_cast<int>(r.uniform() * 10)];
        const double f1 = kScale[static_cast<int>(r.uniform() * 10)];
        for (size_t i = 0; i < len && at + i < out.size(); ++i) {
            const double t = static_cast<double>(i) / kRate;
            double env = 1.0;
            if (kind == 0)
                env = std::exp(-3.0 * t); // struck notes
            else if (kind == 2)
                env = (t < 0.18) ? 1.0 : 0.0; // staccato with gaps
            double v = 0.0;
            for (int h = 1; h <= 5; ++h) {
                v += std::sin(2.0 * std::numbers::pi * f0 * h * t) / h;
                if (kind == 3)
                    v += std::sin(2.0 * std::numbers::pi * f1 * h * t) / h; // two-note chord
            }
            out[at + i] = viaUlaw(3000.0 * env * v);
        }
        at += len;
    }
    return out;
}

} // namespace bench
