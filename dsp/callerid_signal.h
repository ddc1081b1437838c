// SPDX-License-Identifier: Apache-2.0
// On-hook caller-ID signal sent to a telephone set on an FXS port: a Bellcore
// GR-30 multiple-data-message (MDMF) sent with Bell 202 FSK at 1200 bit/s
// (mark 1200 Hz, space 2200 Hz), 16-bit linear samples at 8000 samples/s.
//
// Signal: 300 bits of channel seizure (space, mark pairs), 180 mark bits, the
// message bytes (start bit, 8 data bits LSB first, stop bit), then 161 zero
// samples. Bit n covers the samples k with n/1200 <= k/8000 < (n+1)/1200;
// each is sin(2 pi f t + S 5 pi/3) x 0.5 x 32767 truncated, where S is the
// number of space bits sent before bit n and t = k/8000 - n/1200 is the time
// since the bit began. The phase is therefore continuous across bit edges
// (a mark bit turns the phase by 2 pi, a space bit by 2 pi + 5 pi/3); for mark
// bits this equals measuring t from the start of the signal.
//
// Pure functions; callable from any thread (they allocate the result).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace lc::dsp {

// Longest text taken from each field (the caller-ID record's 63 characters);
// longer texts are cut, so the message length always fits its byte.
inline constexpr std::size_t kCallerIdFieldMax = 63;

// The MDMF message bytes: 0x80, length, date/time (0x01), number (0x02, or
// 0x04 "O" when empty), name (0x07, or 0x08 "O" when empty), checksum.
std::vector<uint8_t> BuildCallerIdMessage(std::string_view number, std::string_view name,
                                          std::string_view time);

// The complete signal for the message above.
std::vector<int16_t> BuildCallerIdSignal(std::string_view number, std::string_view name,
                                         std::string_view time);

// The on-hook message-waiting indication (GR-30 MDMF type 0x82) with its one
// visual indicator parameter (0x0B): 0xFF turns the set's indicator on, 0x00
// off; then the checksum.
std::vector<uint8_t> BuildMessageWaitingMessage(bool waiting);

// The complete signal for that message: seizure, marks, the bytes, zeros, as
// for caller ID. It is sent without ringing.
std::vector<int16_t> BuildMessageWaitingSignal(bool waiting);

} // namespace lc::dsp
