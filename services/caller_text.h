// SPDX-License-Identifier: Apache-2.0
// Caller numbers and names come from the phone line: outside input. These
// make them safe for the places the services put them.
#pragma once

#include <string>

namespace ivr {

// Longest caller number kept in a file name, in characters.
inline constexpr std::size_t kFileNumberMax = 32;

// Keeps the characters a caller number may hold (digits, '+', '*', '#',
// 'A'-'D'), drops every other one and caps the length, so the name can
// neither leave its folder nor be refused by the file system.
std::string FileNameNumber(const std::string& number);

// Caller texts made safe for a terminal, a log or a text file: control
// bytes, DEL and bytes that are not UTF-8 become \xNN, a backslash "\\".
std::string VisibleText(const std::string& bytes);

// Drops control characters (below 0x20 and 0x7F), so a text stays on one line.
std::string WithoutControls(const std::string& text);

} // namespace ivr
