// SPDX-License-Identifier: Apache-2.0
#include "dial_string.h"

namespace lc::engine {

// Turns dial text into driver digit codes, character by character, skipping those without a code.
int DialDigitCode(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c == '*')
        return 10;
    if (c == '#')
        return 11;
    if (c >= 'A' && c <= 'D')
        return 12 + (c - 'A');
    if (c >= 'a' && c <= 'd')
        return 12 + (c - 'a');
    if (c == ',')
        return 16;
    return -1;
}

std::size_t ConvertDialString(std::span<const char> text, std::span<uint8_t> codes) {
    std::size_t n = 0;
    for (char c : text) {
        // Tested before each character, so a full or empty output ends the loop without a write:
        // "1-23" into two codes gives 1, 2.
        if (n == codes.size())
            break;
        int code = DialDigitCode(c);
        if (code >= 0)
            codes[n++] = static_cast<uint8_t>(code);
    }
    return n;
}

} // namespace lc::engine
