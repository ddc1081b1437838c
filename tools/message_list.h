// SPDX-License-Identifier: Apache-2.0
// The voice-mail messages of a folder as the Recording Messages list shows
// them. A message file is named by the caller number, ten time digits
// MMDDhhmmss and ".wav".
#pragma once

#include <string>
#include <vector>

namespace ivr::tools {

struct MessageRow {
    std::string telNumber; // "Tel Number": the name without its last 14 characters, or up to an '@'
    std::string time;      // "Time of the message": "MM/DD  hh:mm:ss"
    std::string file;      // "The speech message document": the file name
};

// Splits a file name. A name without the voice-mail layout (shorter than 14
// characters, or not ending in ten digits and ".wav") keeps the whole name as
// its file and leaves the number and the time empty.
MessageRow SplitMessageName(const std::string& fileName);

// The "*.wav" files directly in `folder` (a path ending with '/', or empty
// for the current folder), sorted by name in byte order so that they group by
// caller and then by time. A missing or unreadable folder gives no rows.
std::vector<MessageRow> ListMessages(const std::string& folder);

} // namespace ivr::tools
