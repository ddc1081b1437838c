#include "calls_command.h"

#include "call_log_db.h"
#include "call_log_print.h"

namespace ivr {

int PrintCalls(const std::string& programFolder, const CallsRequest& request, std::FILE* out,
               std::FILE* err) {
    CallQuery query;
    if (!request.since.empty()) {
        const auto since = ParseUtcDate(request.since);
        if (!since) {
            std::fprintf(err, "ivrdesk: --since wants YYYY-MM-DD or YYYY-MM-DDThh:mm[:ss] (UTC), not '%s'\n",
                         VisibleText(request.since).c_str());
            return 2;
        }
        query.sinceUtcMs = *since;
    }
    if (request.line < 0) {
        std::fprintf(err, "ivrdesk: --line wants a line number from 1\n");
        return 2;
    }
    query.line = request.line;
    std::string error;
    const auto log = CallLogDb::OpenReadOnly(programFolder + "calls.db", error);
    auto calls = log ? log->Query(query, error) : std::nullopt;
    if (!calls) {
        std::fprintf(err, "ivrdesk: %s\n", error.c_str());
        return 1;
    }
    const std::string text = request.csv ? CallCsv(*calls) : CallTable(*calls);
    std::fwrite(text.data(), 1, text.size(), out);
    return 0;
}

} // namespace ivr
