// SPDX-License-Identifier: Apache-2.0
#include "calls_command.h"

#include <filesystem>

#include "call_log_config.h"
#include "call_log_db.h"
#include "call_log_print.h"
#include "config_file.h"
#include "program_folder.h"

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
    if (request.limit && *request.limit < 0) {
        std::fprintf(err, "ivrdesk: --limit wants a number of calls (0 for all)\n");
        return 2;
    }
    if (request.raw && !request.csv) {
        std::fprintf(err, "ivrdesk: --raw goes with --csv\n");
        return 2;
    }
    query.line = request.line;
    query.limit = request.limit.value_or(request.csv ? 0 : kTableCalls);
    query.server = request.server;
    std::string error;
    const auto target = ReadCallLogTarget(ConfigFile(programFolder), error);
    if (!target) {
        std::fprintf(err, "ivrdesk: %s\n", error.c_str());
        return 1;
    }
    if (!query.server.empty() && target->url.empty()) {
        std::fprintf(err,
                     "ivrdesk: --server reads a call log several servers share (Call_Log_Url); %s is "
                     "this server's alone\n",
                     target->databasePath.c_str());
        return 2;
    }
    const std::string path = CallLogName(*target);
    const auto log = OpenCallLogReadOnly(*target, error);
    if (!log) {
        std::fprintf(err, "ivrdesk: %s\n", error.c_str());
        return 1;
    }
    const CallFormat format = !request.csv  ? CallFormat::Table
                              : request.raw ? CallFormat::RawCsv
                                            : CallFormat::Csv;
    if (!PrintCallLog(*log, query, format, out, error)) {
        std::fprintf(err, "ivrdesk: the call log %s cannot be read: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    return 0;
}

void ReportCallLogCheck(const std::string& programFolder, std::FILE* out, std::FILE* err) {
    const std::string path = programFolder + "calls.db";
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return;
    const std::string problem = CallLogDb::Check(path, true);
    if (problem.empty())
        std::fprintf(out, "ivrdesk: the call log %s passes its integrity check\n", path.c_str());
    else
        std::fprintf(err,
                     "ivrdesk: warning: the call log %s fails its integrity check (%s); the console keeps it "
                     "aside and starts a new one at its next start\n",
                     path.c_str(), problem.c_str());
}

} // namespace ivr
