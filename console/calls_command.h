// SPDX-License-Identifier: Apache-2.0
// `ivrdesk --calls`: prints the call log of a program folder without opening
// the card, also while a console runs on it.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace ivr {

// Calls the table shows when --limit is not given; CSV prints all.
inline constexpr int kTableCalls = 100;

struct CallsRequest {
    std::string since;        // "YYYY-MM-DD[Thh:mm[:ss]][Z]" (UTC); empty for all
    int line = 0;             // 1-based; 0 for all
    std::optional<int> limit; // the newest N calls; 0 for all; -1 refused
    bool csv = false;
    bool raw = false;   // CSV with the stored bytes, no escapes or formula guard
    std::string server; // the calls of this server of a shared log; empty for all
};

// Returns the exit status: 0 printed, 1 no log or unreadable, 2 bad request.
int PrintCalls(const std::string& programFolder, const CallsRequest& request, std::FILE* out, std::FILE* err);

// For --check-config: PRAGMA integrity_check of the folder's call log, when
// it has one; a line on `out` when it passes, a warning on `err` when not.
// The settings' verdict does not depend on it (a reload does not touch the
// log): the console keeps a damaged log aside at its next start.
void ReportCallLogCheck(const std::string& programFolder, std::FILE* out, std::FILE* err);

} // namespace ivr
