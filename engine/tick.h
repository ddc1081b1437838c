// The tick: every 3 ms, for each card with a whole audio message waiting,
// process the received frame of every port, build the frame sent to every
// port and write the card's answer. A card whose read fails or has another
// length is skipped (nothing is written to it). Returns at once when the
// previous tick is still running.
//
// Tick thread (or a test) only. Never allocates, never takes the command or
// driver mutex: driver requests it needs (hang-up, caller-ID stop, mode 2
// hook changes) are posted to the signal thread (TelephonyCore::post).
//
// On-hook caller-ID states (Channel::callerIdState):
//   0 idle, 1 first ring seen (mode 2), 2 receiving, 3 number kept and back
//   on-hook (mode 2), 4 ring after the number (mode 2), 5 reported.
#pragma once

#include "engine_core.h"

namespace lc::engine {

void RunTick(TelephonyCore& core);

// Call-progress classes of event 4.
enum ToneClass : uint8_t {
    kClassNone = 0,
    kClassDialOrNone = 1, // dial tone, or no tone for 6 s
    kClassBusy = 2,       // also raised when a card reports the far end cleared
    kClassRingback = 3,
    kClassCongestion = 4,
    kClassUnknown = 5
};

// Energy threshold of a silent 10 ms frame: sum of |sample| over 80 samples.
inline constexpr int32_t kSilenceEnergy = 5120;
// Frames of silence in both directions before the line is hung up (180 s).
inline constexpr uint32_t kSilenceHangupFrames = 18000;

} // namespace lc::engine
