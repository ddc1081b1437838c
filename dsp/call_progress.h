// SPDX-License-Identifier: Apache-2.0
// Call-progress tone unit: one per channel. Generates the tone zone's tones
// (dial, ringback, busy, ...) for the sent side and classifies received audio.
// Tick thread only; no allocation, no lock, no I/O in process calls.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "call_progress_cadence.h"
#include "goertzel.h"
#include "hop_window.h"
#include "tone_zones.h"

namespace lc::dsp {

class CallProgressToneUnit {
  public:
    // Frames are 80 samples of 8 kHz audio (10 ms), but any length is accepted.
    static constexpr int kFrameSamples = 80;

    // Answers of classify() (docs/tones.md).
    static constexpr int kNotReady = -1;   // no analysis step completed in this call
    static constexpr int kBusy = 1;        // busy tone, four cadence fits in a row
    static constexpr int kRingback = 2;    // ringback tone
    static constexpr int kDialTone = 3;    // dial tone
    static constexpr int kCongestion = 4;  // congestion tone, four cadence fits in a row
    static constexpr int kExamining = 5;   // nothing new
    static constexpr int kNoTone = 6;      // no call-progress tone for 6 s (speech, silence)
    static constexpr int kUnknownTone = 8; // tone of the zone's frequencies, no known cadence

    // Tone indexes of generate() (tone number - 1).
    static constexpr int kToneDial = 0;
    static constexpr int kToneGone = 1; // the other side is gone: congestion tone
    static constexpr int kToneRingback = 2;
    static constexpr int kToneBusy = 3;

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
    // Analysis: 20 ms windows every 10 ms, Goertzel power at each distinct
    // frequency of the zone's tones. A window is two hops, and its sum at a
    // frequency is the older hop's sum plus the newer hop's turned by the
    // hop's phase, so each hop is filtered once and its sums kept for the
    // next window. Quiet windows (below the weakest tone) are not filtered.
    static constexpr int kWindow = 160; // samples
    static constexpr int kHop = 80;     // samples per analysis step
    static constexpr int kMaxBins = 8;
    static constexpr int kTones = 4; // dial, ringback, busy, congestion

    // Goertzel sums of one hop, y = exp(j w (kHop - 1)) * sum x[n] exp(-j w n).
    struct HopSums {
        std::array<float, kMaxBins> re{};
        std::array<float, kMaxBins> im{};
    };

    void buildBins();
    void addBin(uint16_t hz, uint8_t& own);
    void sumHop(int hop, HopSums& out) const;
    int analyse();
    int decide(bool on, unsigned fitMask);
    void closeSegment();
    const ToneDef& tone(int t) const;

    int zone_ = 0;

    // Generator state: tone index playing, position in its cadence (samples
    // into the current element), phases in cycles (0..1).
    int genTone_ = -1;
    int genElement_ = 0;
    int genSample_ = 0;
    double phase1_ = 0.0;
    double phase2_ = 0.0;

    // Analysis constants of the zone, set in the constructor.
    int bins_ = 0;
    GoertzelCoeffs<kMaxBins> coeffs_{};    // of w = 2 pi f / 8000; unused bins stay 0
    std::array<float, kMaxBins> turnRe_{}; // exp(-j w kHop): the newer hop's phase
    std::array<float, kMaxBins> turnIm_{};
    std::array<uint16_t, kMaxBins> binHz_{};
    std::array<uint8_t, kTones> ownBins_{};  // bins of each tone's components
    std::array<uint8_t, kTones> nearBins_{}; // bins within 60 Hz of a component
    std::array<CadenceMatcher, kTones> matchers_{};

    // Analysis state.
    HopWindow<kWindow, kHop> window_;
    HopSums olderSums_;                 // of the older hop of the window
    bool olderSumsValid_ = false;       // false when that hop was not filtered (quiet)
    long calls_ = 0;                    // classify() calls since reset
    bool segOn_ = false;                // current segment: tone on
    int segSteps_ = 0;                  // its length, steps
    std::array<int, kTones> segFits_{}; // steps of the segment fitting each tone
    int pendingSteps_ = 0;              // steps in a row disagreeing with segOn_
    unsigned pendingFits_ = 0;
    std::array<long, 8> segStartCall_{}; // call index at the start of recent segments, ring
    int segIndex_ = 0;
    int quietSteps_ = 0; // steps since a step of a zone tone
    bool noToneSent_ = false;
    bool continuousSent_ = false; // answer given for the running continuous segment
    int strayTonal_ = 0;          // closed tonal segments in a row fitting no cadence
};

} // namespace lc::dsp
