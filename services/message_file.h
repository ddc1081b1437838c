// SPDX-License-Identifier: Apache-2.0
// Names of voice-mail message files that never collide.
//
// A message is "<number><MMDDhhmmss>.wav" in the messages folder, the layout
// the Recording Messages dialog parses (the name without its last 14
// characters is the number). Two callers with the same number, or without a
// number, recording in the same second would get the same name: the file is
// therefore created exclusively (O_EXCL), and on a clash the number part
// takes a suffix "_2", "_3", ... so the name keeps its layout and the dialog
// shows "<number>_2" as the number. A suffix never looks like a digit of the
// number, which holds only 0-9 + * # A-D.
//
// Threads: any; the exclusive creation is what keeps two channels apart.
#pragma once

#include <string>

namespace ivr {

// A message is personal data: its owner reads and writes it, the owner's
// group (administrators, backups) reads it, nobody else.
inline constexpr unsigned kMessageMode = 0640;

// Clashing names tried before giving up with EEXIST.
inline constexpr int kMessageNameTries = 1000;

struct MessageFile {
    std::string path; // the file created (empty), or empty on failure
    int error = 0;    // errno of the failure
};

// Creates a new empty file under the first free name for `number` and
// `time` in `folder` (which ends with '/' or is empty for the current folder).
MessageFile CreateMessageFile(const std::string& folder, const std::string& number, const std::string& time);

} // namespace ivr
