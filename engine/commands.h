// SPDX-License-Identifier: Apache-2.0
// Execution of one LC_DeviceIoControl command on a resolved slot, after the
// dispatcher's state and port-type checks and its check of the buffers
// against the command's row (command_table.h). Called with the command mutex
// held (except the global and any-state commands). Driver calls of the
// application's commands raise EngineError(LC_ERR_OPENING) while the engine
// opens (TelephonyCore::driverCall).
#pragma once

#include <cstdint>

#include "engine_core.h"

namespace lc::engine {

struct CommandBuffers {
    const uint8_t* in;
    uint32_t inLen;
    uint8_t* out;
    uint32_t outLen;
};

// Commands 5, 6, 7: global settings. LC_OK, or LC_ERR_BAD_VALUE for a line
// gain that is negative or not finite.
uint32_t RunGlobalCommand(TelephonyCore& core, uint8_t cmd, const CommandBuffers& io);
// Commands 17, 161, 162, 165, 215, 216: any engine state, no lock.
void RunLockFreeCommand(TelephonyCore& core, uint8_t cmd, Channel& channel, const CommandBuffers& io);
// Commands 130, 163 and 177: lock-free fields and the audio object's own
// short lock, so no command mutex is needed (the tick runs them directly).
void RunUnlockedChannelCommand(TelephonyCore& core, uint8_t cmd, Channel& channel, const CommandBuffers& io);
// Every other command.
void RunChannelCommand(TelephonyCore& core, uint8_t cmd, Channel& channel, const CommandBuffers& io)
    LC_REQUIRES(core.commandMutex);

} // namespace lc::engine
