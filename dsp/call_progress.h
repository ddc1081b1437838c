// Call-progress tone unit: one per channel. Generates the tone zone's tones
// (dial, ringback, busy, ...) for the sent side and classifies received audio.
// Tick thread only; no allocation, no lock, no I/O in process calls.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace lc::dsp {

class CallProgressToneUnit {
public:
    // Frames are 80 samples of 8 kHz audio (10 ms), but any length is accepted.
    static constexpr int kFrameSamples = 80;

    // Answers of classify().
    static constexpr int kNotReady = -1;

    // countryName is matched without regard to case against the tone zones;
    // a name outside the table selects the CHINA zone.
    explicit CallProgressToneUnit(std::string_view countryName);

    void reset();

    // Received audio, 16-bit linear. Returns kNotReady or an answer 1-8
    // (docs/tones.md); 5 and 6 mean nothing was found.
    int classify(std::span<const int16_t> frame);

    // Writes the next samples of tone `tone` (0-based tone index) into out,
    // phase-continuous and with its cadence kept across calls.
    void generate(int tone, std::span<int16_t> out);

private:
    int zone_ = 0;
};

} // namespace lc::dsp
