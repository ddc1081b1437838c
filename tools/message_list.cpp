// SPDX-License-Identifier: Apache-2.0
#include "message_list.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace ivr::tools {

namespace {

// Turns a folder into list rows in two steps: the wave file names are gathered and sorted, then
// each is split into caller number, time and file name. Names are parsed from the end, since the
// tail has a fixed length and the number before it does not. A wave file that does not fit the
// layout still gets a row.
constexpr std::size_t kTimeDigits = 10;
constexpr std::string_view kWave = ".wav";
constexpr std::size_t kTail = kTimeDigits + kWave.size(); // 14

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

MessageRow SplitMessageName(const std::string& fileName) {
    MessageRow row{{}, {}, fileName};
    if (fileName.size() < kTail || !fileName.ends_with(kWave))
        return row;
    // For "55512340315142530.wav" (21 characters) the digits start at 7: "0315142530" gives "03/15
    // 14:25:30" and the number is "5551234". The length check above keeps this subtraction from
    // wrapping.
    const std::string digits = fileName.substr(fileName.size() - kTail, kTimeDigits);
    if (!std::all_of(digits.begin(), digits.end(), IsDigit))
        return row;
    // A shared folder's names carry the recording server after an '@'.
    row.telNumber = fileName.substr(0, std::min(fileName.find('@'), fileName.size() - kTail));
    // MMDDhhmmss -> "MM/DD  hh:mm:ss"
    row.time = digits.substr(0, 2) + "/" + digits.substr(2, 2) + "  " + digits.substr(4, 2) + ":" +
               digits.substr(6, 2) + ":" + digits.substr(8, 2);
    return row;
}

std::vector<MessageRow> ListMessages(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), error);
    // The error_code overloads do not report failures by throwing; an error while advancing ends
    // the scan and keeps the names found so far.
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code kind;
        if (name.size() > kWave.size() && name.ends_with(kWave) && it->is_regular_file(kind))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::vector<MessageRow> rows;
    rows.reserve(names.size());
    for (const std::string& name : names)
        rows.push_back(SplitMessageName(name));
    return rows;
}

} // namespace ivr::tools
