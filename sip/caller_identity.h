// SPDX-License-Identifier: Apache-2.0
// caller_identity.h: the caller ID a SIP call shows on its line, chosen from
// the INVITE: P-Asserted-Identity when the peer is trusted to assert it
// (RFC 3325), else From; the number is the URI's user part (sip: or tel:,
// RFC 3966 visual separators dropped, '+' kept), the name its display name,
// folded to the printable ASCII the engine's record holds. "Privacy: id" (or
// header) and an anonymous From make the call "private".
#ifndef SIP_CALLER_IDENTITY_H
#define SIP_CALLER_IDENTITY_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sipcard {

// Byte 0 of the driver's caller-ID record (command 20).
enum class CallerIdKind : uint8_t { None = 0, Present = 1, Withheld = 2, Unavailable = 3 };

inline constexpr size_t kMaxNumberChars = 31; // the record's 32 bytes with the NUL
inline constexpr size_t kMaxNameChars = 45;   // the record's 46 bytes with the NUL

struct CallerId {
    CallerIdKind kind = CallerIdKind::Unavailable;
    std::string number; // digits, '+', '*', '#'
    std::string name;   // printable ASCII
    // The driver's record: kind, number NUL, name NUL.
    std::vector<uint8_t> record() const;
};

// One identity header as the SIP stack parsed it.
struct SipIdentity {
    std::string_view display; // display name, quotes removed, may be UTF-8
    std::string_view scheme;  // "sip", "sips", "tel"
    std::string_view user;    // user part (for tel: the number)
    std::string_view host;
};

struct CallerIdInput {
    SipIdentity from;
    bool has_asserted = false;
    SipIdentity asserted; // P-Asserted-Identity
    bool peer_trusted = false;
    std::string_view privacy; // the Privacy header's value, empty when absent
};

CallerId choose_caller_id(const CallerIdInput& input);

// The number of a URI's user part: RFC 3966 separators ("-", ".", "(", ")")
// dropped, the rest kept when it is a phone number (digits, a leading '+',
// '*', '#'); parameters after ';' ignored; empty otherwise.
std::string number_of(std::string_view user);

// A display name folded to printable ASCII: Latin letters with diacritics lose
// them, other characters and control bytes become '?', at most max_chars.
std::string fold_name(std::string_view utf8, size_t max_chars);

} // namespace sipcard

#endif
