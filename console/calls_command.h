// `ivrdesk --calls`: prints the call log of a program folder without opening
// the card, also while a console runs on it.
#pragma once

#include <cstdio>
#include <string>

namespace ivr {

struct CallsRequest {
    std::string since; // "YYYY-MM-DD[Thh:mm[:ss]][Z]" (UTC); empty for all
    int line = 0;      // 1-based; 0 for all
    bool csv = false;
};

// Returns the exit status: 0 printed, 1 no log or unreadable, 2 bad request.
int PrintCalls(const std::string& programFolder, const CallsRequest& request, std::FILE* out, std::FILE* err);

} // namespace ivr
