// SPDX-License-Identifier: Apache-2.0
#include "card_replies.h"

#include <algorithm>
#include <cstring>

namespace lc::platform {

namespace {

bool NumberCharacter(uint8_t c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '*' || c == '#';
}

bool NameCharacter(uint8_t c) {
    return c >= 0x20 && c <= 0x7E;
}

// Reads one NUL-terminated field of at most `limit` bytes (with the NUL) at
// `position`, every character passing `allowed`; moves position past the NUL.
template <std::size_t N>
bool ReadField(std::span<const uint8_t> reply, std::size_t& position, bool (*allowed)(uint8_t),
               std::array<char, N>& field) {
    // N counts the NUL, so the text holds at most N - 1 characters; the scan stops at the reply's
    // end if that comes first.
    const std::size_t end = std::min(reply.size(), position + N);
    for (std::size_t i = position; i < end; ++i) {
        if (reply[i] == 0) {
            field.fill(0);
            std::memcpy(field.data(), reply.data() + position, i - position);
            position = i + 1;
            return true;
        }
        if (!allowed(reply[i]))
            return false;
    }
    return false; // no NUL within the field's size or the reply
}

} // namespace

bool ParseCardInfo(std::span<const uint8_t> reply, unsigned ports, CardInfo& out) {
    // The reply is one status byte, `ports` types, `ports` second values, then an optional
    // capability byte. With 8 ports that is at least 17 bytes, and the capability byte is
    // reply[17].
    if (ports > kMaxCardPorts || reply.size() < 1 + 2 * static_cast<std::size_t>(ports))
        return false;
    out = CardInfo{};
    out.status = reply[0];
    for (unsigned p = 0; p < ports; ++p) {
        out.types[p] = reply[1 + p];
        out.second[p] = reply[1 + ports + p];
    }
    if (reply.size() > 1 + 2 * static_cast<std::size_t>(ports))
        out.capabilities = reply[1 + 2 * ports] & kKnownCapabilities;
    return true;
}

CallerIdReply ParseEarlyCallerId(std::span<const uint8_t> reply, EarlyCallerId& out) {
    if (reply.empty() || reply[0] > static_cast<uint8_t>(CallerIdKind::Unavailable))
        return CallerIdReply::Refused;
    const auto kind = static_cast<CallerIdKind>(reply[0]);
    if (kind == CallerIdKind::None)
        return CallerIdReply::None;
    // Filled locally so that a refused reply leaves `out` untouched.
    EarlyCallerId record;
    record.kind = kind;
    std::size_t position = 1;
    // The number comes first, then the name, whose NUL must be the last byte: a kind byte with
    // "12" and "AB" makes 1 + 3 + 3 = 7 bytes, and an eighth is refused.
    if (!ReadField(reply, position, NumberCharacter, record.number) ||
        !ReadField(reply, position, NameCharacter, record.name) || position != reply.size())
        return CallerIdReply::Refused;
    // Only the Number kind may carry text; the other kinds that get here still need both NULs,
    // with nothing before them.
    if (kind != CallerIdKind::Number && (record.number[0] != 0 || record.name[0] != 0))
        return CallerIdReply::Refused;
    out = record;
    return CallerIdReply::Record;
}

} // namespace lc::platform
