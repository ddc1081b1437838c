// SPDX-License-Identifier: Apache-2.0
// Private-profile INI files: "[section]" headers and "key=value" lines.
//
// Rules: section and key names match without regard to case; blanks around
// names and values are trimmed; a value in matching quotes ('...' or "...")
// is unquoted; the first matching section and the first matching key in it
// win; a read returns at most size - 1 characters.
// A write replaces the key's line in place, or adds the key after the last
// entry of its section, or adds the section at the end of the file, and keeps
// every other line byte for byte. The file is replaced atomically (temporary
// file in the same folder, then rename), so a crash never leaves half a file.
//
// Threads: every function may be called from any thread; nothing is cached.
// Concurrent writers of one file are not serialised (last rename wins).
#pragma once

#include <cstddef>
#include <string>

namespace lc::ini {

// The text without blanks (spaces, tabs) at either end, as names and values are read.
std::string Trim(const std::string& s);
// Whether two section or key names match: the same letters without regard to case.
bool SameName(const std::string& a, const std::string& b);

// Reads section/key of the file at `path`. A missing file, section or key
// yields `fallback`. The result (value or fallback) is cut to size - 1
// characters; size 0 gives an empty string.
std::string ReadProfileString(const std::string& path, const std::string& section, const std::string& key,
                              const std::string& fallback, std::size_t size);

// Reads an integer: the leading decimal digits of the value (an optional
// sign first); a missing key gives `fallback`, a value without digits 0.
int ReadProfileInt(const std::string& path, const std::string& section, const std::string& key, int fallback);

// Writes section/key = value, creating the file and section as needed.
// Refuses (returns false, file untouched) names that a read would not find
// again: empty, holding a line break, with a blank at either end, a section
// holding ']', a key holding '=' or starting with '[' (its line would read
// as a section header); values holding a line break; and any I/O error.
bool WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value);

} // namespace lc::ini
