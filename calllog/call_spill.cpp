// SPDX-License-Identifier: Apache-2.0
#include "call_spill.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace ivr {

namespace {

// The first field of every line: "call2" lines end with the call's log key,
// "call1" lines (of an earlier version) have none.
constexpr const char* kFormat = "call2";
constexpr const char* kFormatWithoutKey = "call1";
// Counts the format name and the log key; a "call1" line has one field fewer.
constexpr std::size_t kFields = 15;

// Leaves only printable ASCII other than '%' as it is. Spaces, tabs and line ends are escaped
// because they separate list items, fields and calls in the file. "Jo 5%" becomes "Jo%205%25".
std::string Encoded(const std::string& bytes) {
    std::string out;
    for (const char ch : bytes) {
        // Where char is signed, a byte above 0x7F would be negative and print as more than two hex
        // digits; as unsigned, the UTF-8 bytes C3 A9 give "%C3%A9".
        const auto b = static_cast<unsigned char>(ch);
        if (b > 0x20 && b < 0x7F && b != '%') {
            out.push_back(ch);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", b);
            out += hex;
        }
    }
    return out;
}

// Takes upper case only, which is what Encoded writes; anything else gives -1.
int HexDigit(char ch) {
    return ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
}

// The reverse of Encoded: "%41" is 4 * 16 + 1 = 65, the letter A. A '%' without two hex digits
// after it makes the whole text invalid, so a field cut in the middle of an escape is not taken as
// shorter text.
std::optional<std::string> Decoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        const int high = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        // Skips the two digits; the loop's own step passes the '%'.
        i += 2;
    }
    return out;
}

// A list as its count and its encoded items: "2 a b".
std::string EncodedList(const std::vector<std::string>& items) {
    std::string out = std::to_string(items.size());
    for (const auto& item : items)
        out += " " + Encoded(item);
    return out;
}

// The parts of `text` between `separator`s (one part for a text without any).
std::vector<std::string> Parts(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(separator, from);
        // At the last part `at` is npos, and substr cuts the oversized length to the end of the
        // text. A separator at the very end gives a last empty part, which is how an empty last
        // field or list item survives.
        parts.push_back(text.substr(from, at - from));
        if (at == std::string::npos)
            return parts;
        from = at + 1;
    }
}

std::optional<std::vector<std::string>> DecodedList(const std::string& text) {
    const std::vector<std::string> parts = Parts(text, ' ');
    std::vector<std::string> items;
    // The count must match the items found: "2 a b" has three parts and passes, "2 a" is refused.
    // An empty list is "0", and a list of one empty string is "1" followed by a space.
    if (parts[0] != std::to_string(parts.size() - 1))
        return std::nullopt;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        auto item = Decoded(parts[i]);
        if (!item)
            return std::nullopt;
        items.push_back(std::move(*item));
    }
    return items;
}

std::optional<int64_t> Number(const std::string& text) {
    char* end = nullptr;
    // strtoll sets errno when a number is out of range but does not clear it on success, so an old
    // value would make a good number look bad.
    errno = 0;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    // The empty text needs its own test, since strtoll stops at its closing zero just as it does
    // after a full number.
    if (text.empty() || *end != '\0' || errno != 0)
        return std::nullopt;
    return n;
}

} // namespace

// The order here is the file format: DecodeCall reads the fields by index, from 0 for the format
// name to 14 for the key. A change of order or number needs a change there and in kFields, and a
// new format name if old files are still to be read.
std::string EncodeCall(const CallRecord& r) {
    const std::vector<std::string> fields = {kFormat,
                                             std::to_string(r.line),
                                             Encoded(r.callerNumber),
                                             Encoded(r.callerName),
                                             std::to_string(r.ringUtcMs),
                                             std::to_string(r.answerUtcMs),
                                             std::to_string(r.endUtcMs),
                                             Encoded(r.menuPath),
                                             EncodedList(r.services),
                                             EncodedList(r.voiceMailFiles),
                                             Encoded(r.quizScore),
                                             Encoded(r.extension),
                                             std::to_string(r.bridgedMs),
                                             Encoded(r.ending),
                                             Encoded(r.logKey)};
    std::string line;
    for (const auto& f : fields)
        line += (line.empty() ? "" : "\t") + f;
    return line;
}

// All or nothing: one field that does not decode refuses the line, and Load counts it as damaged.
std::optional<CallRecord> DecodeCall(const std::string& line) {
    std::vector<std::string> f = Parts(line, '\t');
    // An older line gets an empty key as its fifteenth field, so the rest reads both formats
    // alike. DrainSpill gives such a call a key before it is written.
    if (f.size() == kFields - 1 && f[0] == kFormatWithoutKey)
        f.emplace_back();
    else if (f.size() != kFields || f[0] != kFormat)
        return std::nullopt;
    const auto lineNo = Number(f[1]), ring = Number(f[4]), answer = Number(f[5]), end = Number(f[6]),
               bridged = Number(f[12]);
    const auto number = Decoded(f[2]), name = Decoded(f[3]), menu = Decoded(f[7]), quiz = Decoded(f[10]),
               extension = Decoded(f[11]), ending = Decoded(f[13]), key = Decoded(f[14]);
    const auto services = DecodedList(f[8]), files = DecodedList(f[9]);
    if (!lineNo || !ring || !answer || !end || !bridged || !number || !name || !menu || !quiz || !extension ||
        !ending || !key || !services || !files)
        return std::nullopt;
    CallRecord r;
    r.line = static_cast<int>(*lineNo);
    r.callerNumber = *number;
    r.callerName = *name;
    r.ringUtcMs = *ring;
    r.answerUtcMs = *answer;
    r.endUtcMs = *end;
    r.menuPath = *menu;
    r.services = *services;
    r.voiceMailFiles = *files;
    r.quizScore = *quiz;
    r.extension = *extension;
    r.bridgedMs = *bridged;
    r.ending = *ending;
    r.logKey = *key;
    return r;
}

bool CallSpill::Empty() const {
    std::error_code ec;
    // A file that cannot be measured, such as one that does not exist, counts as empty: file_size
    // then returns its largest value and sets ec.
    return std::filesystem::file_size(path_, ec) == 0 || ec;
}

bool CallSpill::Append(const CallRecord& record, std::string& error) {
    const std::string line = EncodeCall(record) + "\n";
    std::error_code ec;
    const auto size = std::filesystem::file_size(path_, ec);
    // The new line is counted in, so an append does not take the file past the limit. When there
    // is no file yet, ec is set and the test is skipped.
    if (!ec && size + line.size() > kLimitBytes) {
        error = path_ + " is full (" + std::to_string(kLimitBytes) + " bytes)";
        return false;
    }
    std::FILE* f = std::fopen(path_.c_str(), "a");
    bool ok = f && std::fputs(line.c_str(), f) >= 0;
    // fputs may only fill a buffer, so a full disk can first show when the file is closed.
    if (f && std::fclose(f) != 0)
        ok = false;
    if (!ok)
        error = path_ + ": " + std::strerror(errno);
    return ok;
}

// No file means no calls and is a normal result; nullopt is for a file that is there but cannot be
// opened. Damaged lines are counted and passed over, so one bad line does not cost the calls after
// it.
std::optional<std::vector<CallRecord>> CallSpill::Load(int& damaged, std::string& error) {
    damaged = 0;
    std::vector<CallRecord> calls;
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        if (errno == ENOENT)
            return calls;
        error = path_ + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (auto call = DecodeCall(line))
            calls.push_back(std::move(*call));
        else
            ++damaged;
    }
    return calls;
}

// The remaining calls are written to a second file that then takes the place of the first, so a
// stop or a full disk during the write leaves the old calls as they were.
bool CallSpill::Replace(const std::vector<CallRecord>& rest, std::string& error) {
    std::error_code ec;
    if (rest.empty()) {
        // Removing a file that does not exist sets no error, so replacing nothing with nothing
        // succeeds.
        std::filesystem::remove(path_, ec);
    } else {
        const std::string next = path_ + ".new";
        {
            std::ofstream out(next, std::ios::binary | std::ios::trunc);
            for (const CallRecord& r : rest)
                out << EncodeCall(r) << "\n";
            // The flush brings out write errors still held back by the buffer, before the rename
            // can put a short file in place. The block closes the stream before the rename.
            if (!out.flush())
                ec = std::make_error_code(std::errc::io_error);
        }
        if (!ec)
            std::filesystem::rename(next, path_, ec);
    }
    if (ec)
        error = path_ + ": " + ec.message();
    return !ec;
}

} // namespace ivr
