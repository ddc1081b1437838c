// SPDX-License-Identifier: Apache-2.0
#include "tick_commands.h"

#include <algorithm>
#include <cstring>

#include "c_boundary.h"

namespace lc::engine {

uint32_t RunOnTickThread(TelephonyCore& core, const CommandRule& rule, Channel& ch,
                         const CommandBuffers& io) {
    if (rule.onTick == OnTick::Refused) {
        // As a failed driver call would: no reply reads as 0.
        if (io.out)
            std::memset(io.out, 0, std::min<uint32_t>(io.outLen, rule.outBytes));
        return LC_ERR_WOULD_WAIT;
    }
    if (rule.onTick == OnTick::Now) {
        RunUnlockedChannelCommand(core, rule.code, ch, io);
        return LC_OK;
    }
    const uint32_t bytes = InputBytes(rule, io, core.settings.blockSize);
    if (bytes > kHandOverInputBytes)
        return LC_ERR_WOULD_WAIT;
    PostedRequest request;
    request.card = ch.slot.card;
    request.command = rule.code;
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
    // Checked when it was issued; a failure now (no memory for a caller-ID
    // signal) has no caller left to tell.
    ResultOf([&] {
        MutexLock lock(core.commandMutex);
        RunChannelCommand(core, request.command, *core.channels[request.slot], io);
        return LC_OK;
    });
}

} // namespace lc::engine
