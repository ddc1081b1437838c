#include "call_log_print.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace ivr {

namespace {

std::string Seconds(int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>((ms + 500) / 1000));
    return text;
}

// Length of the UTF-8 sequence starting at s[i], 0 when it is not one.
std::size_t Utf8Length(const std::string& s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    if (n == 0 || i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 0;
    return n;
}

std::string CsvField(const std::string& s) {
    if (s.find_first_of("\",\r\n") == std::string::npos)
        return s;
    std::string out = "\"";
    for (char ch : s)
        out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return out + "\"";
}

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : separator) + p;
    return out;
}

// The columns both forms print, as texts.
std::vector<std::string> Fields(const StoredCall& c) {
    const CallRecord& r = c.record;
    return {std::to_string(c.id),
            std::to_string(r.line),
            r.callerNumber,
            r.callerName,
            IsoUtc(r.ringUtcMs),
            IsoUtc(r.answerUtcMs),
            IsoUtc(r.endUtcMs),
            Seconds(r.DurationMs()),
            r.menuPath,
            Joined(r.services, " "),
            r.voiceMailFiles.empty() ? std::string() : r.voiceMailFiles.back(),
            r.quizScore,
            r.extension,
            Seconds(r.bridgedMs),
            r.ending};
}

const std::vector<std::string> kCsvHeader = {"id",        "line",       "caller_number",   "caller_name",
                                             "ring_utc",  "answer_utc", "end_utc",         "duration_s",
                                             "menu_path", "services",   "voice_mail_file", "quiz_score",
                                             "extension", "bridged_s",  "ending"};

} // namespace

std::string IsoUtc(int64_t utcMs) {
    if (utcMs == 0)
        return {};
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
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &t.tm_year, &t.tm_mon, &t.tm_mday, &consumed) != 3 ||
        consumed != 10)
        return std::nullopt;
    std::string rest = text.substr(10);
    if (!rest.empty()) {
        int more = 0;
        if (std::sscanf(rest.c_str(), "T%2d:%2d%n", &t.tm_hour, &t.tm_min, &more) != 2)
            return std::nullopt;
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
    if (t.tm_mon < 1 || t.tm_mon > 12 || t.tm_mday < 1 || t.tm_mday > 31 || t.tm_hour > 23 || t.tm_min > 59 ||
        t.tm_sec > 60)
        return std::nullopt;
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    return static_cast<int64_t>(timegm(&t)) * 1000;
}

std::string VisibleText(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x80) {
            if (const std::size_t n = Utf8Length(bytes, i)) {
                out.append(bytes, i, n);
                i += n;
                continue;
            }
        }
        if (b < 0x20 || b == 0x7F || b >= 0x80) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            out += b == '\\' ? std::string("\\\\") : std::string(1, static_cast<char>(b));
        }
        ++i;
    }
    return out;
}

std::string CallTable(const std::vector<StoredCall>& calls) {
    const std::vector<std::string> header = {"Time (UTC)", "Line", "Caller", "Name",   "Duration s", "Path",
                                             "Services",   "Ext",  "Quiz",   "Ending", "Message"};
    std::vector<std::vector<std::string>> rows = {header};
    for (const StoredCall& c : calls) {
        const CallRecord& r = c.record;
        rows.push_back({IsoUtc(r.answerUtcMs ? r.answerUtcMs : r.ringUtcMs), std::to_string(r.line),
                        VisibleText(r.callerNumber), VisibleText(r.callerName), Seconds(r.DurationMs()),
                        r.menuPath, Joined(r.services, " "), VisibleText(r.extension), r.quizScore, r.ending,
                        VisibleText(r.voiceMailFiles.empty() ? std::string() : r.voiceMailFiles.back())});
    }
    std::vector<std::size_t> width(header.size(), 0);
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i)
            width[i] = std::max(width[i], row[i].size());
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i)
            line += row[i] + (i + 1 < row.size() ? std::string(width[i] - row[i].size() + 2, ' ') : "");
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + "\n";
    }
    return out;
}

std::string CallCsv(const std::vector<StoredCall>& calls) {
    std::string out = Joined(kCsvHeader, ",") + "\r\n";
    for (const StoredCall& c : calls) {
        std::vector<std::string> fields = Fields(c);
        for (auto& f : fields)
            f = CsvField(f);
        out += Joined(fields, ",") + "\r\n";
    }
    return out;
}

} // namespace ivr
