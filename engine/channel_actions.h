// Channel actions shared by the commands and the timer thread. Call each with
// the command mutex held; none of them calls back.
#pragma once

#include "engine_core.h"

namespace lc::engine {

// Driver commands of the FXS line feed and the caller-ID signal.
inline constexpr uint8_t kRegLineFeed = 64;
inline constexpr uint8_t kFeedForward = 1, kFeedOnHookTransmission = 2, kFeedRing = 4;

// Commands 1, 2, 3 (FXO). fromApplication: the command came from
// LC_DeviceIoControl rather than from a deferred countdown.
void OnHook(TelephonyCore& core, Channel& channel, bool fromApplication);
void OffHook(TelephonyCore& core, Channel& channel, bool fromApplication);
void Flash(TelephonyCore& core, Channel& channel, bool fromApplication);

// Command 136: lamp cadence from on/off times in ms.
void SetLamp(TelephonyCore& core, Channel& channel, uint16_t onMs, uint16_t offMs, bool fromApplication);

// Writes an FXS register with driver command 84.
void WriteRegister(TelephonyCore& core, const Channel& channel, uint8_t reg, uint8_t value,
                   bool fromApplication);

// The ring-cadence step of the channel's current ring phase (FXS).
void RingCadenceStep(TelephonyCore& core, Channel& channel, bool fromApplication);

// The guard countdown value after a hook command: flash maximum / 50 + 102.
uint8_t HookGuardStart(const TelephonyCore& core);

} // namespace lc::engine
