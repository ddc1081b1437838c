// SPDX-License-Identifier: Apache-2.0
// caller_identity.cpp: choosing and cleaning a SIP caller's identity.
#include "caller_identity.h"

#include <algorithm>
#include <cctype>

namespace sipcard {

namespace {

// Turns the identity fields of a SIP call into a caller ID and its byte record. choose_caller_id
// picks one identity, tests it for withholding and only then extracts a number and a name through
// number_of and fold_name, so a withheld caller's text never enters the CallerId. record then
// writes the kind and, for Present alone, the texts. No function keeps state between calls.
bool equals_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Whether a Privacy header value asks to withhold the identity (RFC 3323:
// "id", "header", "user"; "none" asks for nothing).
bool withholds(std::string_view privacy) {
    size_t pos = 0;
    while (pos < privacy.size()) {
        size_t end = privacy.find_first_of(";,", pos);
        if (end == std::string_view::npos)
            end = privacy.size();
        std::string_view token = privacy.substr(pos, end - pos);
        while (!token.empty() && token.front() == ' ')
            token.remove_prefix(1);
        while (!token.empty() && token.back() == ' ')
            token.remove_suffix(1);
        if (equals_nocase(token, "id") || equals_nocase(token, "header") || equals_nocase(token, "user"))
            return true;
        // Steps over the separator; after the last token this passes the end and stops the loop.
        pos = end + 1;
    }
    return false;
}

bool anonymous(const SipIdentity& id) {
    return equals_nocase(id.user, "anonymous") || equals_nocase(id.host, "anonymous.invalid") ||
           equals_nocase(id.display, "anonymous");
}

// Base letter of the Latin-1 Supplement letters U+00C0-U+00FF; 0 for others.
char base_letter(uint32_t cp) {
    // Indexed by cp - 0xC0, so both strings must keep exactly 32 characters; the '?' fills the
    // place of the multiplication or division sign. U+00E9 is index 9 of kLower, an 'e'.
    static constexpr std::string_view kUpper = "AAAAAAACEEEEIIIIDNOOOOO?OUUUUYTs"; // U+00C0-U+00DF
    static constexpr std::string_view kLower = "aaaaaaaceeeeiiiidnooooo?ouuuuyty"; // U+00E0-U+00FF
    if (cp >= 0xC0 && cp <= 0xDF)
        return kUpper[cp - 0xC0];
    if (cp >= 0xE0 && cp <= 0xFF)
        return kLower[cp - 0xE0];
    return 0;
}

} // namespace

// One character outside the accepted set discards the whole number, so "alice" gives an empty
// string. A '+' counts as leading while no character has been kept, so "(+1)555" gives "+1555".
std::string number_of(std::string_view user) {
    user = user.substr(0, user.find(';'));
    std::string number;
    for (size_t i = 0; i < user.size(); ++i) {
        const char c = user[i];
        if (c == '-' || c == '.' || c == '(' || c == ')')
            continue;
        const bool ok = std::isdigit(static_cast<unsigned char>(c)) || c == '*' || c == '#' ||
                        (c == '+' && number.empty());
        if (!ok)
            return {};
        number.push_back(c);
    }
    return number.size() <= kMaxNumberChars ? number : number.substr(0, kMaxNumberChars);
}

std::string fold_name(std::string_view utf8, size_t max_chars) {
    std::string out;
    size_t i = 0;
    while (i < utf8.size() && out.size() < max_chars) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // The lead byte's high bits give the sequence length; a continuation byte in lead position
        // gives 0.
        size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > utf8.size()) { // a stray or cut-off byte
            out.push_back('?');
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload bits. For C3 A9, len is 2 and the mask 0x1F,
        // leaving 3; then 3 << 6 | 0x29 is 0xE9.
        uint32_t cp = len == 1 ? b : b & (0x7F >> len);
        bool valid = true;
        for (size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(utf8[i + k]);
            valid = valid && (c & 0xC0) == 0x80;
            cp = cp << 6 | (c & 0x3F);
        }
        if (!valid) {
            out.push_back('?');
            // Only the lead byte is skipped, so the bytes after it are decoded afresh: C3 followed
            // by 'a' gives "?a".
            ++i;
            continue;
        }
        i += len;
        if (cp >= 0x20 && cp < 0x7F)
            out.push_back(static_cast<char>(cp));
        else if (const char base = base_letter(cp); base != 0)
            out.push_back(base);
        else
            out.push_back('?');
    }
    // A name made only of spaces ends up empty, which lets choose_caller_id fall back to the user
    // part.
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

CallerId choose_caller_id(const CallerIdInput& input) {
    // The asserted identity needs both flags. The anonymous test below sees only the identity
    // picked here, so an anonymous From does not withhold a trusted asserted one; the Privacy
    // value applies to either.
    const SipIdentity& id = input.has_asserted && input.peer_trusted ? input.asserted : input.from;
    CallerId caller;
    if (withholds(input.privacy) || anonymous(id)) {
        caller.kind = CallerIdKind::Withheld;
        return caller;
    }
    caller.number = number_of(id.user);
    caller.name = fold_name(id.display, kMaxNameChars);
    if (caller.name.empty() && caller.number.empty()) // sip:alice@host: the user is the name
        caller.name = fold_name(id.user.substr(0, id.user.find(';')), kMaxNameChars);
    caller.kind =
        caller.number.empty() && caller.name.empty() ? CallerIdKind::Unavailable : CallerIdKind::Present;
    return caller;
}

std::vector<uint8_t> CallerId::record() const {
    // Present with "123" and "Bob" takes 9 bytes, Withheld and Unavailable take 3, and None is the
    // kind byte alone.
    std::vector<uint8_t> out{static_cast<uint8_t>(kind)};
    if (kind == CallerIdKind::Present) {
        out.insert(out.end(), number.begin(), number.end());
        out.push_back(0);
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
    } else if (kind != CallerIdKind::None) {
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

} // namespace sipcard
