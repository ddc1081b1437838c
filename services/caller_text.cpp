// SPDX-License-Identifier: Apache-2.0
#include "caller_text.h"

#include <cstdio>

namespace ivr {

namespace {

// Length of the UTF-8 sequence starting at s[i], 0 when it is not one.
std::size_t Utf8Length(const std::string& s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    if (n == 0 || i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 0;
    return n;
}

} // namespace

std::string VisibleText(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x80) {
            if (const std::size_t n = Utf8Length(bytes, i)) {
                out.append(bytes, i, n);
                i += n;
                continue;
            }
        }
        if (b < 0x20 || b == 0x7F || b >= 0x80) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            out += b == '\\' ? std::string("\\\\") : std::string(1, static_cast<char>(b));
        }
        ++i;
    }
    return out;
}

std::string FileNameNumber(const std::string& number) {
    std::string kept;
    for (char ch : number) {
        if (kept.size() >= kFileNumberMax)
            break;
        if ((ch >= '0' && ch <= '9') || ch == '+' || ch == '*' || ch == '#' || (ch >= 'A' && ch <= 'D'))
            kept.push_back(ch);
    }
    return kept;
}

std::string WithoutControls(const std::string& text) {
    std::string kept;
    for (char ch : text) {
        const auto u = static_cast<unsigned char>(ch);
        if (u >= 0x20 && u != 0x7F)
            kept.push_back(ch);
    }
    return kept;
}

} // namespace ivr
