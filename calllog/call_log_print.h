// SPDX-License-Identifier: Apache-2.0
// Printing the call log: a table for a person, CSV (RFC 4180) for a
// spreadsheet or a program, and the text forms of its times.
//
// Caller numbers and names come from the phone line. The table and the
// default CSV show control bytes, DEL and bytes that are not UTF-8 as \xNN
// (VisibleText), and a CSV cell that would begin with '=', '+', '-', '@', a
// tab or a CR gets a leading "'", so a spreadsheet never reads it as a
// formula (the OWASP rule for CSV). Raw CSV keeps every stored byte.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "call_log_store.h"
#include "caller_text.h"

namespace ivr {

// "2026-12-30T08:15:02Z"; empty for 0.
std::string IsoUtc(int64_t utcMs);
// "YYYY-MM-DD" or "YYYY-MM-DDThh:mm[:ss][Z]", read as UTC; nullopt otherwise.
std::optional<int64_t> ParseUtcDate(const std::string& text);

enum class CallFormat { Table, Csv, RawCsv };

// The header line of CSV, with its CRLF.
std::string CsvHeader();
// One CSV record with its CRLF; fields are quoted when they hold a quote, a
// comma, a CR or a LF.
std::string CsvRecord(const StoredCall& call, bool raw);
// The table's cells of one call (made visible), and of its header.
std::vector<std::string> TableCells(const StoredCall& call);
const std::vector<std::string>& TableHeader();
// One table line: cells padded to `widths`, trailing blanks cut, a LF.
std::string TableLine(const std::vector<std::string>& cells, const std::vector<std::size_t>& widths);

// Prints the calls of `query` to `out` as they are read from the store (the
// table reads them twice: once to measure its columns); false with `error`
// set when the store fails.
bool PrintCallLog(CallLogStore& store, const CallQuery& query, CallFormat format, std::FILE* out,
                  std::string& error);

} // namespace ivr
