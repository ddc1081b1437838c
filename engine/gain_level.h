// SPDX-License-Identifier: Apache-2.0
// Gain level form of commands 145-148, one byte: bit 7 = the gain path's
// switch bit, bits 0-6 = level L (0-127), and its driver encodings.
//
// FXO: gain = L x 2.5 - 165 tenths of a dB (L = 66 is 0 dB), sent as whole dB
// (nearest, clamped to -15..+12) and remaining tenths (magnitude clamped to
// 15), each a sign-magnitude byte (bits 0-3 magnitude, bit 4 negative).
// FXS: a 16-bit value L x 180 with the low nibble cleared, high byte first
// in the request and in the reply. It reads back as (value + 90) / 180, the
// nearest level: the write drops at most 15 of L x 180, well under half a
// step of 180, so every level 0-127 reads back exactly as written (a plain
// value / 180 would give L - 1 for most levels).
#pragma once

#include <cstdint>
#include <span>

namespace lc::engine {

struct GainBytes {
    uint8_t whole; // driver command 51/52 request byte 2 (FXS: value high byte)
    uint8_t fine;  // request byte 3 (FXS: value low byte)
};

GainBytes FxoGainBytes(uint8_t level); // level: bits 0-6 used
GainBytes FxsGainBytes(uint8_t level);

// Level form from a driver command 53 reply (5 bytes); pathB selects the
// second path. FXO: flags byte 0, A whole/tenths bytes 1-2, B bytes 3-4,
// switch bits in flag bits 3 (A) and 7 (B). FXS: flags byte 0, A value high
// and low bytes 1-2, B bytes 3-4, switch bits in flag bits 5 (A) and 4 (B).
uint8_t FxoLevelFromReply(std::span<const uint8_t, 5> reply, bool pathB);
uint8_t FxsLevelFromReply(std::span<const uint8_t, 5> reply, bool pathB);

} // namespace lc::engine
