// SPDX-License-Identifier: Apache-2.0
#include "call_log_print.h"

#include <algorithm>
#include <ctime>

namespace ivr {

namespace {

// Rounds to the nearest second by adding half a second before the integer division: 1499 gives 1,
// 1500 gives 2.
std::string Seconds(int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>((ms + 500) / 1000));
    return text;
}

std::string Quoted(const std::string& s) {
    if (s.find_first_of("\",\r\n") == std::string::npos)
        return s;
    // Quotes inside the field are doubled, so a"b becomes "a""b"; any other byte, line breaks
    // included, is kept as it is within the quotes.
    std::string out = "\"";
    for (char ch : s)
        out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return out + "\"";
}

// A cell a spreadsheet would start a formula with gets a leading quote.
std::string NoFormula(std::string cell) {
    // Only the first byte decides: +49 becomes '+49, while 5-3 stays as it is.
    if (!cell.empty() && std::string_view("=+-@\t\r").find(cell[0]) != std::string_view::npos)
        cell.insert(0, 1, '\'');
    return cell;
}

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    // The separator is added only once out holds text, so an empty first part would get none and
    // shift the columns. CsvRecord is not affected: its first field is the id, which to_string
    // never leaves empty.
    for (const auto& p : parts)
        out += (out.empty() ? "" : separator) + p;
    return out;
}

const char* StateText(MessageState state) {
    switch (state) {
    case MessageState::New:
        return "new";
    case MessageState::Heard:
        return "heard";
    case MessageState::Missing:
        return "missing";
    case MessageState::None:
        break;
    }
    return "";
}

// The last file is the one the message state speaks of. The empty test must stay, since back() on
// an empty vector is undefined.
std::string MessagePath(const CallRecord& r) {
    return r.voiceMailFiles.empty() ? std::string() : r.voiceMailFiles.back();
}

// These 16 names must stay in the order of the fields in CsvRecord; nothing checks that the two
// lists agree.
const std::vector<std::string> kCsvHeader = {
    "id",        "line",       "caller_number", "caller_name",     "ring_utc",        "answer_utc",
    "end_utc",   "duration_s", "menu_path",     "services",        "voice_mail_file", "quiz_score",
    "extension", "bridged_s",  "ending",        "voice_mail_state"};

// Reads the calls once; false with `error` set when the store fails.
template <typename Each>
bool EachCall(CallLogStore& store, const CallQuery& query, Each each, std::string& error) {
    // The comma drops what each returns and hands the store true, so a reading is never stopped
    // early and each may return nothing.
    return store.ForEach(
        query, [&](const StoredCall& c) { return each(c), true; }, error);
}

} // namespace

std::string IsoUtc(int64_t utcMs) {
    if (utcMs == 0)
        return {};
    // The division drops the milliseconds: 1999 prints as second 1, not 2.
    const std::time_t seconds = static_cast<std::time_t>(utcMs / 1000);
    std::tm t{};
    gmtime_r(&seconds, &t);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &t);
    return text;
}

std::optional<int64_t> ParseUtcDate(const std::string& text) {
    std::tm t{};
    int consumed = 0;
    // The widths in the format are upper limits, so 2026-1-5 also yields three numbers; its count
    // of 8 instead of 10 refuses it. %n is not part of sscanf's result. A count of 10 also keeps
    // the substr(10) below within the text.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &t.tm_year, &t.tm_mon, &t.tm_mday, &consumed) != 3 ||
        consumed != 10)
        return std::nullopt;
    std::string rest = text.substr(10);
    // With a date alone the hour, minute and second keep the zeros from t's initialisation, which
    // means midnight.
    if (!rest.empty()) {
        int more = 0;
        if (std::sscanf(rest.c_str(), "T%2d:%2d%n", &t.tm_hour, &t.tm_min, &more) != 2)
            return std::nullopt;
        // Each step cuts off what it has read. For T08:15:02Z, 6 characters go and leave :02Z,
        // then 3 go and leave Z; whatever remains after an optional Z refuses the text.
        rest = rest.substr(static_cast<std::size_t>(more));
        if (!rest.empty() && rest[0] == ':') {
            if (std::sscanf(rest.c_str(), ":%2d%n", &t.tm_sec, &more) != 1)
                return std::nullopt;
            rest = rest.substr(static_cast<std::size_t>(more));
        }
        if (rest == "Z")
            rest.clear();
        if (!rest.empty())
            return std::nullopt;
    }
    // Tested while the month still counts from 1. Second 60 is let through for a leap second,
    // which timegm carries into the next minute.
    if (t.tm_mon < 1 || t.tm_mon > 12 || t.tm_mday < 1 || t.tm_mday > 31 || t.tm_hour > 23 || t.tm_min > 59 ||
        t.tm_sec > 60)
        return std::nullopt;
    // struct tm counts years from 1900 and months from 0, so 2026-12 is stored as 126 and 11.
    // timegm then reads the fields as UTC, whatever the local time zone.
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    return static_cast<int64_t>(timegm(&t)) * 1000;
}

std::string CsvHeader() {
    return Joined(kCsvHeader, ",") + "\r\n";
}

std::string CsvRecord(const StoredCall& c, bool raw) {
    const CallRecord& r = c.record;
    std::vector<std::string> fields = {
        std::to_string(c.id), std::to_string(r.line),  r.callerNumber,     r.callerName,
        IsoUtc(r.ringUtcMs),  IsoUtc(r.answerUtcMs),   IsoUtc(r.endUtcMs), Seconds(r.DurationMs()),
        r.menuPath,           Joined(r.services, " "), MessagePath(r),     r.quizScore,
        r.extension,          Seconds(r.bridgedMs),    r.ending,           StateText(c.message)};
    // The order matters: quoting comes last, so that the apostrophe lands inside the quotes and
    // =1,2 becomes "'=1,2". Quoted first, the cell would begin with a quote and NoFormula would
    // miss the equals sign. Raw output skips the first two steps but is still quoted.
    for (auto& f : fields)
        f = Quoted(raw ? f : NoFormula(VisibleText(f)));
    return Joined(fields, ",") + "\r\n";
}

// The names must match TableCells in order and number: PrintCallLog sizes its widths from this
// header and indexes them with the cells of each row.
const std::vector<std::string>& TableHeader() {
    static const std::vector<std::string> header = {"Time (UTC)", "Line",   "Caller",   "Name",
                                                    "Duration s", "Path",   "Services", "Ext",
                                                    "Quiz",       "Ending", "Message"};
    return header;
}

std::vector<std::string> TableCells(const StoredCall& c) {
    const CallRecord& r = c.record;
    std::string message = VisibleText(MessagePath(r));
    if (c.message == MessageState::Missing)
        message += " (missing)";
    // A call that was never answered has 0 as its answer time and is shown with its ring time
    // instead.
    return {IsoUtc(r.answerUtcMs ? r.answerUtcMs : r.ringUtcMs),
            std::to_string(r.line),
            VisibleText(r.callerNumber),
            VisibleText(r.callerName),
            Seconds(r.DurationMs()),
            VisibleText(r.menuPath),
            VisibleText(Joined(r.services, " ")),
            VisibleText(r.extension),
            VisibleText(r.quizScore),
            VisibleText(r.ending),
            message};
}

std::string TableLine(const std::vector<std::string>& cells, const std::vector<std::size_t>& widths) {
    std::string line;
    // No cell may be longer than its width: the subtraction is unsigned and would wrap to a huge
    // count. A cell of 4 bytes in a column of 6 gets 4 blanks, two of them the gap between
    // columns. The last cell gets no padding.
    for (std::size_t i = 0; i < cells.size(); ++i)
        line += cells[i] + (i + 1 < cells.size() ? std::string(widths[i] - cells[i].size() + 2, ' ') : "");
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line + "\n";
}

bool PrintCallLog(CallLogStore& store, const CallQuery& query, CallFormat format, std::FILE* out,
                  std::string& error) {
    // Written by length, not as a C string, so a zero byte in raw CSV does not end the field.
    const auto put = [out](const std::string& text) { std::fwrite(text.data(), 1, text.size(), out); };
    // A shared log's rows name their server (a checked id, printed as it is):
    // the last CSV field, the first table column.
    const bool shared = store.Shared();
    // Expects a line ending in CRLF and inserts before those two bytes: a,b with server s1 becomes
    // a,b,s1 and then the CRLF.
    const auto csv = [shared](std::string line, const std::string& server) {
        return shared ? line.insert(line.size() - 2, "," + server) : line;
    };
    const auto cells = [shared](std::vector<std::string> row, const std::string& server) {
        if (shared)
            row.insert(row.begin(), server);
        return row;
    };
    if (format != CallFormat::Table) {
        // CSV needs no widths and is printed in a single reading, so a store that fails midway
        // leaves the header and the earlier rows in the output.
        put(csv(CsvHeader(), "server"));
        return EachCall(
            store, query,
            [&](const StoredCall& c) { put(csv(CsvRecord(c, format == CallFormat::RawCsv), c.server)); },
            error);
    }
    const std::vector<std::string> header = cells(TableHeader(), "Server");
    std::vector<std::size_t> widths(header.size(), 0);
    const auto measure = [&](const std::vector<std::string>& row) {
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    };
    measure(header);
    // Measures the very cells that are printed later, server column included. A failure here
    // returns before anything is printed.
    if (!EachCall(
            store, query, [&](const StoredCall& c) { measure(cells(TableCells(c), c.server)); }, error))
        return false;
    put(TableLine(header, widths));
    // Rows logged between the two readings may be wider: they are cut to the column.
    return EachCall(
        store, query,
        [&](const StoredCall& c) {
            std::vector<std::string> row = cells(TableCells(c), c.server);
            // This cut keeps the rule TableLine relies on, that no cell exceeds its width.
            for (std::size_t i = 0; i < row.size(); ++i)
                row[i].resize(std::min(row[i].size(), widths[i]));
            put(TableLine(row, widths));
        },
        error);
}

} // namespace ivr
