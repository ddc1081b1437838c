// SPDX-License-Identifier: Apache-2.0
// Parsers of the driver replies that carry more than a status byte: the card
// information (driver command 2) and the early caller-ID record (driver
// command 20), both laid out in docs/device-protocol.md. Pure functions over
// the reply's bytes (exactly its byte count); any thread, no allocation.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "linecard.h"

namespace lc::platform {

inline constexpr unsigned kMaxCardPorts = 16;
// The capability bits this engine acts on; the card's other bits are ignored.
inline constexpr uint8_t kKnownCapabilities =
    LC_CAP_EARLY_CALLER_ID | LC_CAP_FAR_END_CLEARED | LC_CAP_DIGITAL;

struct CardInfo {
    uint8_t status = 0;                          // 1 = working
    std::array<uint8_t, kMaxCardPorts> types{};  // 1 FXS, 2 FXO, other absent
    std::array<uint8_t, kMaxCardPorts> second{}; // second byte per port
    uint8_t capabilities = 0;                    // known LC_CAP_ bits; 0 when the card sent none
};

// A reply of 1 + 2 × ports bytes is a card without capabilities; one more
// byte holds them; bytes after that are ignored. False when the reply is
// shorter than 1 + 2 × ports or ports is above kMaxCardPorts.
bool ParseCardInfo(std::span<const uint8_t> reply, unsigned ports, CardInfo& out);

// Kinds of an early caller-ID record (byte 0 of command 20's reply).
enum class CallerIdKind : uint8_t { None = 0, Number = 1, Withheld = 2, Unavailable = 3 };

inline constexpr std::size_t kEarlyNumberBytes = 32; // with the NUL: digits, '+', '*', '#'
inline constexpr std::size_t kEarlyNameBytes = 46;   // with the NUL: printable ASCII

struct EarlyCallerId {
    CallerIdKind kind = CallerIdKind::None;
    std::array<char, kEarlyNumberBytes> number{}; // NUL-terminated, empty for kinds 2 and 3
    std::array<char, kEarlyNameBytes> name{};     // NUL-terminated, empty for kinds 2 and 3
};

enum class CallerIdReply : uint8_t {
    None,    // kind 0: no record pending
    Record,  // out holds the record
    Refused, // malformed: an unknown kind, a field too long, unterminated or with a
             // character it may not hold, bytes after the name, text with kind 2 or 3
};

// out is written only for Record.
CallerIdReply ParseEarlyCallerId(std::span<const uint8_t> reply, EarlyCallerId& out);

} // namespace lc::platform
