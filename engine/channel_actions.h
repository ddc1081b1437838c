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
// Timer steps from a flash's on-hook to its deferred off-hook: the line stays
// on-hook for the flash time (at least the flash minimum), and at most one
// step longer.
uint16_t FlashSteps(const TelephonyCore& core);

} // namespace lc::engine
