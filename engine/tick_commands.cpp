// SPDX-License-Identifier: Apache-2.0
#include "tick_commands.h"

#include <algorithm>
#include <cstring>

#include "engine_error.h"

namespace lc::engine {

namespace {

// Input bytes a command reads (the whole string for a dial); refuses a
// buffer that is too short as the command itself would. Every channel
// command that reads `in` is listed here, or its input is not handed over.
uint32_t InputBytes(uint8_t cmd, const CommandBuffers& io) {
    switch (cmd) {
    case CMD_FXO_TONE_DETECT:
    case CMD_FXS_MESSAGE_WAITING:
    case CMD_PLAY_TONE:
    case CMD_SET_GAIN_A:
    case CMD_SET_GAIN_B:
    case CMD_SET_DETECT:
        io.needIn(1);
        return 1;
    case CMD_SET_LED:
        io.needIn(4);
        return 4;
    case CMD_FXS_RING:
        if (!io.in)
            return 0;
        io.needIn(sizeof(CallerIdRecord));
        return sizeof(CallerIdRecord);
    case CMD_DIAL:
        io.needIn(io.inLen);
        return io.inLen;
    default:
        return 0;
    }
}

// Bytes a command writes to `out`, for those refused on the tick thread.
uint32_t OutputBytes(uint8_t cmd) {
    return cmd == CMD_IND_READ || cmd == CMD_IND_WRITE ? 2 : 1;
}

} // namespace

uint32_t RunOnTickThread(TelephonyCore& core, uint8_t cmd, Channel& ch, const CommandBuffers& io) {
    switch (cmd) {
    case CMD_GET_TONE:
    case CMD_GET_DETECT:
    case CMD_PUT_PCM:
        RunChannelCommand(core, cmd, ch, io);
        return LC_OK;
    case CMD_GET_GAIN_A:
    case CMD_GET_GAIN_B:
    case CMD_REG_READ:
    case CMD_REG_WRITE:
    case CMD_IND_READ:
    case CMD_IND_WRITE:
    case CMD_AUX_READ:
    case CMD_AUX_WRITE:
        // As a failed driver call would: no reply reads as 0.
        if (io.out)
            std::memset(io.out, 0, std::min(io.outLen, OutputBytes(cmd)));
        return LC_ERR_WOULD_WAIT;
    default:
        break;
    }
    const uint32_t bytes = InputBytes(cmd, io);
    if (bytes > kHandOverInputBytes)
        return LC_ERR_WOULD_WAIT;
    PostedRequest request;
    request.card = ch.slot.card;
    request.command = cmd;
    request.port = ch.slot.port;
    request.engineCommand = true;
    request.hasInput = io.in != nullptr;
    request.slot = core.map.slotOf(ch.slot.card, ch.slot.port);
    request.inputLength = static_cast<uint8_t>(bytes);
    if (bytes)
        std::memcpy(request.input.data(), io.in, bytes);
    if (!core.posted.post(request))
        return LC_ERR_WOULD_WAIT;
    core.wake.signal();
    return LC_OK;
}

void RunHandedOver(TelephonyCore& core, const PostedRequest& request) {
    if (request.slot >= core.channels.size())
        return;
    const CommandBuffers io{request.hasInput ? request.input.data() : nullptr, request.inputLength, nullptr,
                            0};
    std::lock_guard lock(core.commandMutex);
    try {
        RunChannelCommand(core, request.command, *core.channels[request.slot], io);
    } catch (const EngineError&) {
        // Checked when it was issued; nothing is left to report.
    }
}

} // namespace lc::engine
