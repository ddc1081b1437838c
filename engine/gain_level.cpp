// SPDX-License-Identifier: Apache-2.0
#include "gain_level.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace lc::engine {

namespace {

// The magnitude saturates at 15, so it cannot reach the sign bit: -3 gives 0x13 and 20 gives 0x0F.
uint8_t SignMagnitude(int value) {
    int magnitude = std::min(std::abs(value), 15);
    return static_cast<uint8_t>(magnitude | (value < 0 ? 0x10 : 0));
}

int FromSignMagnitude(uint8_t byte) {
    int magnitude = byte & 0x0F;
    return (byte & 0x10) ? -magnitude : magnitude;
}

// A reply can decode to more than 127, for example 15 dB and 15 tenths to 132, which would spill
// into the switch bit.
uint8_t ClampLevel(long level) {
    return static_cast<uint8_t>(std::clamp(level, 0L, 127L));
}

} // namespace

GainBytes FxoGainBytes(uint8_t level) {
    const double tenths = (level & 0x7F) * 2.5 - 165.0;
    // Level 69 is 7.5 tenths: whole rounds to 1, rest is -2.5 cut to -2, giving the bytes 0x01 and
    // 0x12.
    const int whole = std::clamp(static_cast<int>(std::lround(tenths / 10.0)), -15, 12);
    const int rest = static_cast<int>(tenths - 10.0 * whole); // toward zero
    return {SignMagnitude(whole), SignMagnitude(rest)};
}

GainBytes FxsGainBytes(uint8_t level) {
    const unsigned l = level & 0x7F;
    // -76 equals 180 modulo 256, so the second byte comes from the low byte of l * 180: level 1
    // gives 180, sent as 0x00, 0xB0.
    return {static_cast<uint8_t>((l * 180) >> 8), static_cast<uint8_t>((l * -76) & 0xF0)};
}

uint8_t FxoLevelFromReply(std::span<const uint8_t, 5> reply, bool pathB) {
    const uint8_t whole = reply[pathB ? 3 : 1];
    const uint8_t fine = reply[pathB ? 4 : 2];
    const int tenths = 10 * FromSignMagnitude(whole) + FromSignMagnitude(fine);
    const uint8_t level = ClampLevel(std::lround((tenths + 165) * 0.4));
    const bool sw = reply[0] & (pathB ? 0x80 : 0x08);
    return static_cast<uint8_t>(level | (sw ? 0x80 : 0));
}

uint8_t FxsLevelFromReply(std::span<const uint8_t, 5> reply, bool pathB) {
    const unsigned value = (reply[pathB ? 3 : 1] << 8) | reply[pathB ? 4 : 2];
    const uint8_t level = ClampLevel(static_cast<long>((value + 90) / 180));
    const bool sw = reply[0] & (pathB ? 0x10 : 0x20);
    return static_cast<uint8_t>(level | (sw ? 0x80 : 0));
}

} // namespace lc::engine
