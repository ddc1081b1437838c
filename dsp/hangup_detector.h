// SPDX-License-Identifier: Apache-2.0
// Hang-up detector of an FXO channel: recognises the disconnect signals of an
// analog line in the received audio that the call-progress tone unit leaves
// to it, whatever the tone's frequencies (docs/tones.md):
//  - a steady tone that lasts `setting` seconds;
//  - a cadenced tone repeating the same on/off cycle `setting` times.
// A tone is a stretch of spectrally pure audio (order-4 linear prediction
// gain of at least 20 dB) whose predictor stays the same.
// Tick thread only; no allocation, no lock.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "hop_window.h"

namespace lc::dsp {

class HangupDetector {
  public:
    // Flag for lines whose exchange signals disconnect the SOUTHKOREA way:
    // cycles may be uneven (on up to four times off or the reverse) and
    // may alternate between two on/off pairs (double bursts).
    static constexpr unsigned kFlagSouthKorea = 128;

    // setting: cycles (and seconds of a steady tone) that make a disconnect,
    // 1-9, clamped; 5 on every FXO channel. flags: kFlag* bits.
    HangupDetector(int setting, unsigned flags);

    void reset();

    // Received audio, 16-bit linear, any length (80 samples in the tick).
    // True when the far end has hung up; the detector then starts over.
    bool process(std::span<const int16_t> frame);

  private:
    static constexpr int kWindow = 160;   // samples, 20 ms analysis window
    static constexpr int kHop = 80;       // samples per 10 ms step
    static constexpr int kOrder = 4;      // two sinusoids
    static constexpr int kPrintOrder = 2; // reflection coefficients that name a tone
    static constexpr int kLanes = 8;      // partial sums per autocorrelation lag

    struct Print {
        std::array<float, kPrintOrder> k{}; // first reflection coefficients of the tone's predictor
    };
    struct Cycle {
        int onSteps = 0;
        int offSteps = 0;
        Print print;
    };

    bool step();
    bool analyse(Print& print) const;
    bool closeSegment();
    bool cycleShapeOk(const Cycle& c) const;
    static bool sameCycle(const Cycle& x, const Cycle& y);
    static float distance(const Print& x, const Print& y);

    int setting_;
    unsigned flags_;

    HopWindow<kWindow, kHop> window_;

    bool segOn_ = false;   // current segment is a tone
    int segSteps_ = 0;     // its length, 10 ms steps
    Print segPrint_;       // the tone of the current on segment
    int pendingSteps_ = 0; // steps in a row disagreeing with segOn_
    Print pendingPrint_;
    bool haveOn_ = false; // an on segment of usable length ended last
    int lastOnSteps_ = 0;
    Print lastOnPrint_;
    std::array<Cycle, 2> history_{}; // last two cycles, [0] newest
    int cycles_ = 0;                 // cycles in history_ (0-2)
    int run_ = 0;                    // cycles in a row that repeat
};

} // namespace lc::dsp
