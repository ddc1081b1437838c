// Printing the call log: a table for a person, CSV (RFC 4180) for a
// spreadsheet, and the text forms of its times.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "call_log_db.h"

namespace ivr {

// "2026-12-30T08:15:02Z"; empty for 0.
std::string IsoUtc(int64_t utcMs);
// "YYYY-MM-DD" or "YYYY-MM-DDThh:mm[:ss][Z]", read as UTC; nullopt otherwise.
std::optional<int64_t> ParseUtcDate(const std::string& text);
// Caller texts from the line made safe for a terminal: control bytes, DEL and
// bytes that are not UTF-8 become \xNN, a backslash becomes "\\".
std::string VisibleText(const std::string& bytes);

// Header and one line per call, columns aligned.
std::string CallTable(const std::vector<StoredCall>& calls);
// Header and one record per call; fields are quoted when they hold a quote, a
// comma, a CR or a LF, so a CSV reader gets every byte back as stored.
std::string CallCsv(const std::vector<StoredCall>& calls);

} // namespace ivr
