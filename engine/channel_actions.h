// SPDX-License-Identifier: Apache-2.0
// Channel actions shared by the commands and the timer thread. Each needs
// the command mutex (checked by -Wthread-safety); none of them calls back.
#pragma once

#include "engine_core.h"

namespace lc::engine {

// The FXS line-feed register and its values.
inline constexpr uint8_t kRegLineFeed = 64;
inline constexpr uint8_t kFeedForward = 1, kFeedOnHookTransmission = 2, kFeedRing = 4;

// Commands 1, 2, 3 (FXO). fromApplication: the command came from
// LC_DeviceIoControl rather than from a deferred countdown.
void OnHook(TelephonyCore& core, Channel& channel, bool fromApplication) LC_REQUIRES(core.commandMutex);
void OffHook(TelephonyCore& core, Channel& channel, bool fromApplication) LC_REQUIRES(core.commandMutex);
void Flash(TelephonyCore& core, Channel& channel, bool fromApplication) LC_REQUIRES(core.commandMutex);

// Command 136: lamp cadence from on/off times in ms.
void SetLamp(TelephonyCore& core, Channel& channel, uint16_t onMs, uint16_t offMs, bool fromApplication)
    LC_REQUIRES(core.commandMutex);

// Writes an FXS register with driver command 84.
void WriteRegister(TelephonyCore& core, const Channel& channel, uint8_t reg, uint8_t value,
                   bool fromApplication);

// The ring-cadence step of the channel's current ring phase (FXS).
void RingCadenceStep(TelephonyCore& core, Channel& channel, bool fromApplication)
    LC_REQUIRES(core.commandMutex);

// Guard time after a hook command, in timer steps: flash maximum / 50 + 2.
uint16_t HookGuardSteps(const TelephonyCore& core);
// Timer steps from a flash's on-hook to its deferred off-hook. n steps hold
// the line on-hook between n - 1 and n steps (the first step comes up to one
// step after the flash began), plus the lateness of the step and the driver:
// n holds the flash time (at least the flash minimum) unless that would let
// the flash run within kFlashMarginMs of the flash maximum, past which a far
// end takes it for a hang-up; the maximum wins.
uint16_t FlashSteps(const TelephonyCore& core);
inline constexpr unsigned kFlashMarginMs = 25; // half a timer step
// A blink countdown of `steps` timer steps (at least 1): CountDown expires at
// 1, so it is loaded with one more, counted from the step after it is loaded.
uint16_t LampCountdown(uint16_t steps);

} // namespace lc::engine
