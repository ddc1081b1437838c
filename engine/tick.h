// SPDX-License-Identifier: Apache-2.0
// The tick: every 3 ms, for each card with a whole audio message waiting
// (asked of the kernel for all cards at once, platform/audio_readiness.h),
// process the received frame of every port, build the frame sent to every
// port and write the card's answer. A card whose read fails or has another
// length is skipped (nothing is written to it). Returns at once when the
// previous tick is still running.
//
// Tick thread (or a test) only. Never allocates, never takes the command or
// driver mutex: driver requests it needs (hang-up, caller-ID stop, mode 2
// hook changes) are posted to the signal thread (TelephonyCore::post).
#pragma once

#include "engine_core.h"

namespace lc::engine {

void RunTick(TelephonyCore& core);

// Energy threshold of a silent 10 ms frame: sum of |sample| over 80 samples.
inline constexpr int32_t kSilenceEnergy = 5120;
// Frames of silence in both directions before the line is hung up (180 s).
inline constexpr uint32_t kSilenceHangupFrames = 18000;

} // namespace lc::engine
