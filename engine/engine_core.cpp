// SPDX-License-Identifier: Apache-2.0
#include "engine_core.h"

#include <cstring>

#include "debug_output.h"
#include "driver_command.h"
#include "engine_error.h"
#include "tick_commands.h"

namespace lc::engine {

// Implements what the loops and commands share: raising events, calling a card's driver and
// passing requests from the tick to the signal thread. Driver requests go through driverCall,
// which portCall and readCardInfo fill in for their cases. The tick must not wait for a driver, so
// post only queues and wakes, and sendPosted later makes the calls.
void TelephonyCore::raise(const Channel& channel, uint16_t code, uintptr_t value) const {
    raiseOnChannel(channel.number, code, value);
}

void TelephonyCore::raiseOnChannel(uint16_t channelNumber, uint16_t code, uintptr_t value) const {
    // Channel in the upper 16 bits, code in the lower: channel 3 with code 0x12 gives 0x00030012.
    // Without a callback the event is dropped.
    if (callback)
        callback((static_cast<uint32_t>(channelNumber) << 16) | code, value, userData);
}

int TelephonyCore::driverCall(bool fromApplication, uint8_t command, unsigned card,
                              std::span<const uint8_t> args, uint8_t* reply, int passFd) {
    // Thrown before the mutex is taken and before anything is sent.
    if (fromApplication && state.get() == EngineState::Opening)
        throw EngineError{LC_ERR_OPENING};
    std::array<uint8_t, 1 + kDialEntryBytes> request{};
    // Arguments beyond the request array are cut off.
    std::size_t length = 1 + std::min(args.size(), request.size() - 1);
    request[0] = command;
    std::memcpy(request.data() + 1, args.data(), length - 1);
    uint8_t scratch[platform::kReplyBytes];
    int error = 0;
    int count = -1;
    {
        MutexLock lock(driverMutex);
        // Tested under the mutex, so the loss cannot be recorded between this test and the call.
        if (card < lostCards.size() && lostCards[card])
            return -1;
        if (card < cards.size() && cards[card])
            count = cards[card]->control({request.data(), length},
                                         {reply ? reply : scratch, platform::kReplyBytes}, passFd, error);
        else
            error = ENODEV;
    }
    if (count < 0) {
        platform::DebugLine("ERROR: DeviceIoControl returns %0x.", static_cast<unsigned>(error));
        return -1;
    }
    return count;
}

bool TelephonyCore::readCardInfo(unsigned card, platform::CardInfo& info) {
    const uint8_t args[5] = {settings.countryCode, 0, 0, 0, 0};
    uint8_t reply[platform::kReplyBytes] = {};
    const int count = driverCall(false, driver::CardInfo, card, args, reply, cardEvents[card]->fd());
    if (count < 0)
        return false;
    // Keeps the span inside the reply array, whatever count the call returns.
    const auto bytes = std::min<std::size_t>(static_cast<std::size_t>(count), sizeof reply);
    return platform::ParseCardInfo({reply, bytes}, cards[card]->portCount(), info);
}

int TelephonyCore::portCall(bool fromApplication, uint8_t command, const Channel& channel, uint8_t* reply) {
    const uint8_t port = channel.slot.port;
    return driverCall(fromApplication, command, channel.slot.card, {&port, 1}, reply);
}

bool TelephonyCore::cardLost(unsigned card) {
    MutexLock lock(driverMutex);
    return card < lostCards.size() && lostCards[card];
}

void TelephonyCore::post(const Channel& channel, uint8_t command) {
    posted.post({channel.slot.card, command, channel.slot.port});
    // Signalled after queuing, so the woken thread finds the request.
    wake.signal();
}

void TelephonyCore::sendPosted() {
    PostedRequest request;
    // Runs until the queue is empty, including requests posted meanwhile.
    while (posted.take(request)) {
        if (request.engineCommand) {
            RunHandedOver(*this, request);
            continue;
        }
        const uint8_t port = request.port;
        driverCall(false, request.command, request.card, {&port, 1}, nullptr);
    }
}

} // namespace lc::engine
