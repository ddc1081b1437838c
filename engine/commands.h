// SPDX-License-Identifier: Apache-2.0
// Execution of one LC_DeviceIoControl command on a resolved slot, after the
// dispatcher's state and port-type checks. Called with the command mutex held
// (except the lock-free commands, see RunLockFreeCommand). Raises
// EngineError(LC_ERR_BAD_BUFFER) when `in` or `out` is null or too short.
#pragma once

#include <cstdint>

#include "engine_core.h"

namespace lc::engine {

struct CommandBuffers {
    const uint8_t* in;
    uint32_t inLen;
    uint8_t* out;
    uint32_t outLen;

    // Raise LC_ERR_BAD_BUFFER unless in / out hold at least n bytes.
    void needIn(uint32_t n) const;
    void needOut(uint32_t n) const;
};

// Commands 5, 6, 7: global settings.
void RunGlobalCommand(TelephonyCore& core, uint8_t cmd, const CommandBuffers& io);
// Commands 17, 161, 162, 165, 215, 216: any engine state, no lock.
bool IsLockFreeCommand(uint8_t cmd);
void RunLockFreeCommand(TelephonyCore& core, uint8_t cmd, Channel& channel, const CommandBuffers& io);
// Every other command.
void RunChannelCommand(TelephonyCore& core, uint8_t cmd, Channel& channel, const CommandBuffers& io);

} // namespace lc::engine
