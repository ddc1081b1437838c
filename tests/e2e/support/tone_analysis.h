// SPDX-License-Identifier: Apache-2.0
// What a listener heard, measured from the recorded samples: which of the
// test's prompt tones sound when, whether a tone was cut short or has holes
// (blocks that came late), and how close a recording is to a known signal.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace e2e {

// One frequency of interest measured over a block (the classic second-order
// Goertzel recurrence, for any frequency, not only bin centres).
struct Goertzel {
    double coeff;
    double s1 = 0, s2 = 0;
    Goertzel(double hz, double rate);
    void Update(float x) {
        const double s = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // |X(f)|^2 of the samples fed so far.
    double Power() const { return s1 * s1 + s2 * s2 - coeff * s1 * s2; }
};

inline constexpr size_t kWindow = 80;     // 10 ms analysis windows at 8 kHz
inline constexpr float kSilence = 0.002f; // below this a sample is silent (about -54 dBFS)

// Holes of silence (at least 5 ms each) inside a tone: audio blocks that did
// not come in time.
struct Holes {
    int count = 0;
    size_t samples = 0; // their total length
};
Holes FindHoles(std::span<const float> samples, size_t begin, size_t end);

// A stretch of windows in which one of the given frequencies carries the
// signal. Positions are sample indexes at 8 kHz.
struct ToneSegment {
    int tone;     // index into the frequency list
    size_t begin; // first loud sample
    size_t end;   // one past the last loud sample
    Holes holes;  // between begin and end
    double Ms() const { return static_cast<double>(end - begin) / 8.0; }
    double BeginMs() const { return static_cast<double>(begin) / 8.0; }
    double HoleMs() const { return static_cast<double>(holes.samples) / 8.0; }
};

// Segments of the frequencies in `hz`, in time order. A window belongs to a
// frequency when that frequency holds at least 70% of the window's energy;
// runs shorter than 30 ms are dropped; two runs of one frequency with only
// silence of less than 200 ms between them are one segment with a hole.
std::vector<ToneSegment> FindTones(std::span<const float> samples, std::span<const double> hz);

// Share of the signal's energy at `hz` over [begin, end): 1 for a pure tone.
double ToneShare(std::span<const float> samples, size_t begin, size_t end, double hz);

// Milliseconds of `samples` that carry the '#' key: 10 ms windows where both
// of its tones (941 and 1477 Hz) hold a good share of the energy.
int HashKeyMs(std::span<const float> samples);

// How well `recorded` reproduces `reference` at the best lag (searched from 0
// to `maxLag` samples): normalised correlation and the signal-to-noise ratio
// of the reference against the gain-matched difference, in dB.
struct Likeness {
    size_t lag = 0;
    double correlation = 0;
    double snrDb = 0;
};
Likeness Compare(std::span<const float> reference, std::span<const float> recorded, size_t maxLag);

} // namespace e2e
