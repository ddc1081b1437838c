// SPDX-License-Identifier: Apache-2.0
// private_file.h: reading a file that holds secrets (a password, digest
// credentials). Only a regular file that its owner alone may read is taken:
// a file that the group or others can read or write is refused, so a
// password is never handed over by a file the whole machine can see. The
// contents are never written to a log; errors name the file and its mode only.
#ifndef SIP_PRIVATE_FILE_H
#define SIP_PRIVATE_FILE_H

#include <optional>
#include <string>

namespace sipcard {

// The file's contents (at most max_bytes); nullopt and error when it cannot
// be read, is not a regular file, is too long, or its mode lets anyone but
// its owner read or write it.
std::optional<std::string> read_private_file(const std::string& path, size_t max_bytes, std::string& error);

// The one password line of a password file: its text without the line end;
// nullopt and error when the file is refused, empty, or has more than one line.
std::optional<std::string> read_password_file(const std::string& path, std::string& error);

} // namespace sipcard

#endif
