// SPDX-License-Identifier: Apache-2.0
#include "tone_analysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace e2e {

namespace {
// A two-tone key has about half its energy in each tone, so it stays below this and gets no name.
constexpr double kShare = 0.7;        // share of a window's energy that names its tone
constexpr size_t kMinWindows = 3;     // 30 ms: shorter runs are glitches
constexpr size_t kGapSamples = 40;    // 5 ms of silence inside a tone is a hole
constexpr size_t kMaxHole = 1600;     // 200 ms: a longer silence ends a tone
// For a sine this corresponds to an amplitude of about 0.0045 of full scale.
constexpr double kQuietEnergy = 1e-5; // mean square below this: a silent window

double Energy(std::span<const float> x) {
    double e = 0;
    for (float v : x)
        e += static_cast<double>(v) * v;
    return e;
}

double ShareOf(std::span<const float> x, double hz) {
    const double energy = Energy(x);
    if (energy <= 0)
        return 0;
    Goertzel g(hz, 8000.0);
    for (float v : x)
        g.Update(v);
    // Scaled so that a pure tone gives about 1 at any loudness. With amplitude A over N samples,
    // the squared magnitude is (A*N/2)^2 and the energy A^2*N/2, so twice the first over N times
    // the second is 1.
    return 2.0 * g.Power() / (static_cast<double>(x.size()) * energy);
}
} // namespace

Goertzel::Goertzel(double hz, double rate) : coeff(2.0 * std::cos(2.0 * std::numbers::pi * hz / rate)) {}

// The range is clipped to the samples, and an empty one or one starting past the end gives 0.
double ToneShare(std::span<const float> samples, size_t begin, size_t end, double hz) {
    end = std::min(end, samples.size());
    return begin < end ? ShareOf(samples.subspan(begin, end - begin), hz) : 0;
}

// 941 and 1477 Hz together are the # key. The result is the total over all windows holding both
// tones, so separate presses add up, and a last part shorter than a window is ignored. Dividing by
// 8 turns samples at 8 kHz into milliseconds.
int HashKeyMs(std::span<const float> samples) {
    // This hides the file's own kShare, which neither tone of a pair would reach.
    constexpr double kShare = 0.25; // each tone of a key holds about half
    int windows = 0;
    for (size_t at = 0; at + kWindow <= samples.size(); at += kWindow)
        if (ToneShare(samples, at, at + kWindow, 941) > kShare &&
            ToneShare(samples, at, at + kWindow, 1477) > kShare)
            ++windows;
    return windows * static_cast<int>(kWindow) / 8;
}

// A silence counts only when a loud sample ends it, so one running up to `end` is left out while
// one at `begin` is counted. FindTones passes ranges trimmed to loud samples, which leaves only
// inner silences.
Holes FindHoles(std::span<const float> samples, size_t begin, size_t end) {
    Holes holes;
    size_t quiet = 0;
    for (size_t i = begin; i < std::min(end, samples.size()); ++i) {
        if (std::fabs(samples[i]) < kSilence) {
            ++quiet;
            continue;
        }
        // A sine is also quiet for a few samples at each zero crossing; the minimum keeps those
        // out. A run of 39 samples adds nothing, one of 40 adds a hole.
        if (quiet >= kGapSamples) {
            ++holes.count;
            holes.samples += quiet;
        }
        quiet = 0;
    }
    return holes;
}

// Windows are labelled first, then runs of equal labels become segments, and holes are measured
// last. Label -1 stands for silence as well as for sound that matches none of the tones.
std::vector<ToneSegment> FindTones(std::span<const float> samples, std::span<const double> hz) {
    const size_t windows = samples.size() / kWindow;
    std::vector<int> label(windows, -1);
    for (size_t w = 0; w < windows; ++w) {
        const auto x = samples.subspan(w * kWindow, kWindow);
        if (Energy(x) / kWindow < kQuietEnergy)
            continue;
        // There is no early exit, so if two close frequencies both pass, the later one in `hz`
        // names the window.
        for (size_t t = 0; t < hz.size(); ++t)
            if (ShareOf(x, hz[t]) >= kShare)
                label[w] = static_cast<int>(t);
    }
    std::vector<ToneSegment> out;
    for (size_t w = 0; w < windows;) {
        size_t run = w;
        while (run < windows && label[run] == label[w])
            ++run;
        if (label[w] >= 0 && run - w >= kMinWindows) {
            // Refine to the first and last loud sample of the run.
            size_t begin = w * kWindow, end = run * kWindow;
            while (begin < end && std::fabs(samples[begin]) < kSilence)
                ++begin;
            while (end > begin && std::fabs(samples[end - 1]) < kSilence)
                --end;
            // A run of the same tone continues the previous segment if fewer than 1600 samples lie
            // between them: 1599 join, 1600 start a new one. Runs are visited in order, so the
            // unsigned difference cannot wrap.
            if (!out.empty() && out.back().tone == label[w] && begin - out.back().end < kMaxHole)
                out.back().end = end;
            else
                out.push_back({label[w], begin, end, {}});
        }
        w = run;
    }
    // Done after the joining, so that the silence between joined runs is counted as a hole.
    for (ToneSegment& t : out)
        t.holes = FindHoles(samples, t.begin, t.end);
    return out;
}

// Tries each lag and keeps the one with the highest normalised correlation, which ignores
// loudness: the same signal at half level still scores 1. A silent reference, or a recording
// shorter than it, returns the default Likeness.
Likeness Compare(std::span<const float> reference, std::span<const float> recorded, size_t maxLag) {
    Likeness best;
    const double refEnergy = Energy(reference);
    if (refEnergy <= 0 || recorded.size() < reference.size())
        return best;
    // Keeps the compared stretch inside the recording at the largest lag; the length check above
    // keeps the subtraction from wrapping.
    maxLag = std::min(maxLag, recorded.size() - reference.size());
    double bestScore = -1;
    for (size_t lag = 0; lag <= maxLag; ++lag) {
        const auto r = recorded.subspan(lag, reference.size());
        double cross = 0;
        for (size_t i = 0; i < reference.size(); ++i)
            cross += static_cast<double>(reference[i]) * r[i];
        const double recEnergy = Energy(r);
        const double score = recEnergy > 0 ? cross / std::sqrt(refEnergy * recEnergy) : 0;
        // The strict comparison keeps the smallest lag when scores are equal.
        if (score > bestScore) {
            bestScore = score;
            best.lag = lag;
            best.correlation = score;
        }
    }
    const auto r = recorded.subspan(best.lag, reference.size());
    double cross = 0;
    const double recEnergy = Energy(r);
    for (size_t i = 0; i < reference.size(); ++i)
        cross += static_cast<double>(reference[i]) * r[i];
    // The least-squares gain that brings the recording to the reference's level: one at half level
    // gets 2, so a mere change in volume does not count as noise.
    const double gain = recEnergy > 0 ? cross / recEnergy : 0;
    double noise = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
        const double d = reference[i] - gain * r[i];
        noise += d * d;
    }
    // A remainder with 1% of the reference's energy gives 20 dB. 99 stands in for an exact match,
    // where the division would be by zero.
    best.snrDb = noise > 0 ? 10.0 * std::log10(refEnergy / noise) : 99.0;
    return best;
}

} // namespace e2e
