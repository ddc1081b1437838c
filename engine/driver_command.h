// SPDX-License-Identifier: Apache-2.0
// Driver command codes: byte 0 of every control request to a card
// (docs/device-protocol.md lists their request and reply bytes).
#pragma once

#include <cstdint>

namespace lc::engine::driver {

enum Command : uint8_t {
    CardInfo = 2,       // country code, status event; reply: status, port types, second bytes
    LampOn = 3,         // port
    LampOff = 4,        // port
    Dial = 6,           // port, digit codes 0-16
    ChangedPort = 7,    // reply: the port whose status changed
    AckPort = 8,        // port number - port count: acknowledges an out-of-range report
    FxoStatus = 17,     // port; reply: status flags
    FxoOffHook = 18,    // port
    FxoOnHook = 19,     // port
    CallerIdRead = 20,  // port; reply: the early caller-ID record (kind, number, name); clears it
    FxsStatus = 33,     // port; reply: status flags
    GainSwitchB = 49,   // port, switch bit
    GainSwitchA = 50,   // port, switch bit
    GainValueB = 51,    // port, whole value, fine value
    GainValueA = 52,    // port, whole value, fine value
    GainRead = 53,      // port; reply: flags and the values of both paths
    CallerIdStart = 54, // port (FXS)
    CallerIdStop = 55,  // port (FXS)
    AuxRead = 81,       // two bytes
    AuxWrite = 82,      // three bytes
    RegisterRead = 83,  // port, register; reply: value
    RegisterWrite = 84, // port, register, value; reply: value
    IndirectRead = 86,  // port, register; reply: high byte, -, low byte
    IndirectWrite = 87  // port, register, high byte, low byte; reply as 86
};

// The status request of a port of either type.
constexpr Command StatusOf(bool fxo) {
    return fxo ? FxoStatus : FxsStatus;
}

// Byte 0 of CardInfo's reply.
enum CardStatus : uint8_t {
    CardDown = 0, // the card does not work: the engine opens without channels
    CardWorking = 1,
    CardNoAnswer = 0xFF // the engine's own mark: no usable reply, every port absent
};

} // namespace lc::engine::driver
