// SPDX-License-Identifier: Apache-2.0
// Dial strings of command 129: characters to the driver's digit codes.
#pragma once

#include <cstdint>
#include <span>

namespace lc::engine {

// Digit code of one character: "0"-"9" 0-9, "*" 10, "#" 11, "A"-"D"/"a"-"d"
// 12-15, "," 16 (pause); -1 for any other character (skipped).
int DialDigitCode(char c);

// Converts text into codes, keeping at most codes.size() of them. Returns how
// many were written.
std::size_t ConvertDialString(std::span<const char> text, std::span<uint8_t> codes);

} // namespace lc::engine
