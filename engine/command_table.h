// SPDX-License-Identifier: Apache-2.0
// Every LC_DeviceIoControl command in one table: where it may run, the
// buffers it needs and what the tick thread does with it. The dispatcher
// checks the buffers here once, before the command runs, so no command
// raises an error for a short buffer and the tick's path never throws.
#pragma once

#include <cstdint>

#include "commands.h"

namespace lc::engine {

enum class Scope : uint8_t {
    Global,   // no channel (5-7)
    AnyState, // a channel, in any engine state, without the command lock
    Channel   // a channel of the right port type, engine Open, under the command lock
};

// What a command issued on the tick thread does (tick_commands.h).
enum class OnTick : uint8_t {
    Now,      // runs at once: it takes no lock and waits for nothing
    HandOver, // queued for the signal thread
    Refused   // needs the driver's reply: LC_ERR_WOULD_WAIT
};

enum class Input : uint8_t {
    None,
    Fixed,    // at least inBytes
    Optional, // none (null), or at least inBytes
    Whole,    // all inLen bytes; an empty input may be null
    Block     // one play block of the engine's block size
};

struct CommandRule {
    uint8_t code;
    Scope scope;
    OnTick onTick;
    Input input;
    uint8_t inBytes;  // for Fixed and Optional
    uint8_t outBytes; // at least this much output, 0: none
};

// The command's row, or nullptr for a code with no action.
const CommandRule* FindCommand(uint8_t code);

// LC_OK, or LC_ERR_BAD_BUFFER when `in` or `out` is null or too short.
uint32_t CheckBuffers(const CommandRule& rule, const CommandBuffers& io, uint32_t blockSize);

// The input bytes the command reads (after CheckBuffers).
uint32_t InputBytes(const CommandRule& rule, const CommandBuffers& io, uint32_t blockSize);

} // namespace lc::engine
