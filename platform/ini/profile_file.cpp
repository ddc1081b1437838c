// SPDX-License-Identifier: Apache-2.0
#include "profile_file.h"

#include "replace_file.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace lc::ini {

namespace {
constexpr const char* kBlanks = " \t";
} // namespace

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

namespace {

// One line of the file, its text without the line end and the end as read.
struct Line {
    std::string text;
    std::string end; // "\n", "\r\n" or "" for a last line without end
};

std::optional<std::vector<Line>> ReadLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string all = buffer.str();
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < all.size()) {
        const auto nl = all.find('\n', pos);
        Line line;
        if (nl == std::string::npos) {
            line.text = all.substr(pos);
            pos = all.size();
        } else {
            line.text = all.substr(pos, nl - pos);
            line.end = "\n";
            pos = nl + 1;
        }
        if (!line.text.empty() && line.text.back() == '\r') {
            line.text.pop_back();
            line.end = "\r" + line.end;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// The section name of a header line, or nothing when the line is no header.
std::optional<std::string> HeaderName(const std::string& text) {
    const std::string t = Trim(text);
    if (t.size() < 2 || t.front() != '[')
        return std::nullopt;
    const auto close = t.find(']');
    if (close == std::string::npos)
        return std::nullopt;
    return Trim(t.substr(1, close - 1));
}

// The key of an entry line, or nothing when the line holds no '='.
std::optional<std::string> EntryKey(const std::string& text) {
    const auto eq = text.find('=');
    if (eq == std::string::npos)
        return std::nullopt;
    return Trim(text.substr(0, eq));
}

std::string EntryValue(const std::string& text) {
    std::string v = Trim(text.substr(text.find('=') + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

// Index range [begin, end) of the entry lines of the first matching section.
struct SectionSpan {
    std::size_t header;
    std::size_t end;
};

std::optional<SectionSpan> FindSection(const std::vector<Line>& lines, const std::string& section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = HeaderName(lines[i].text);
        if (!name || !SameName(*name, section))
            continue;
        std::size_t end = i + 1;
        while (end < lines.size() && !HeaderName(lines[end].text))
            ++end;
        return SectionSpan{i, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> FindKey(const std::vector<Line>& lines, SectionSpan span, const std::string& key) {
    for (std::size_t i = span.header + 1; i < span.end; ++i) {
        const auto k = EntryKey(lines[i].text);
        if (k && SameName(*k, key))
            return i;
    }
    return std::nullopt;
}

std::optional<std::string> ReadRaw(const std::string& path, const std::string& section,
                                   const std::string& key) {
    const auto lines = ReadLines(path);
    if (!lines)
        return std::nullopt;
    const auto span = FindSection(*lines, section);
    if (!span)
        return std::nullopt;
    const auto at = FindKey(*lines, *span, key);
    if (!at)
        return std::nullopt;
    return EntryValue((*lines)[*at].text);
}

bool HasLineBreak(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

// A name that a read finds again as written: not empty, no line break, no
// blank at either end (reads trim names, lookups compare them whole).
bool IsReadableName(const std::string& s) {
    return !s.empty() && !HasLineBreak(s) && Trim(s) == s;
}

} // namespace

std::string ReadProfileString(const std::string& path, const std::string& section, const std::string& key,
                              const std::string& fallback, std::size_t size) {
    std::string value = ReadRaw(path, section, key).value_or(fallback);
    if (size == 0)
        return {};
    if (value.size() > size - 1)
        value.resize(size - 1);
    return value;
}

int ReadProfileInt(const std::string& path, const std::string& section, const std::string& key,
                   int fallback) {
    const auto raw = ReadRaw(path, section, key);
    if (!raw)
        return fallback;
    const char* p = raw->c_str();
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    long long n = 0;
    while (std::isdigit(static_cast<unsigned char>(*p)) && n < 0x7fffffffLL)
        n = n * 10 + (*p++ - '0');
    if (n > 0x7fffffffLL)
        n = 0x7fffffffLL;
    return static_cast<int>(negative ? -n : n);
}

bool WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value) {
    if (!IsReadableName(section) || !IsReadableName(key) || HasLineBreak(value) ||
        section.find(']') != std::string::npos || key.find('=') != std::string::npos || key.front() == '[')
        return false;
    auto lines = ReadLines(path).value_or(std::vector<Line>{});
    // New lines follow the file's own line ends; a new file gets "\n".
    std::string eol = "\n";
    for (const auto& l : lines)
        if (l.end.ends_with('\n')) {
            eol = l.end;
            break;
        }
    // A line that a new one follows must end with '\n': a last line without
    // end, or with a bare '\r', would otherwise swallow the new line.
    const auto terminate = [&](Line& l) {
        if (!l.end.ends_with('\n'))
            l.end = l.end.empty() ? eol : "\r\n";
    };
    const Line entry{key + "=" + value, eol};
    if (const auto span = FindSection(lines, section)) {
        if (const auto at = FindKey(lines, *span, key)) {
            lines[*at].text = entry.text;
        } else {
            std::size_t insert = span->end;
            while (insert > span->header + 1 && Trim(lines[insert - 1].text).empty())
                --insert;
            terminate(lines[insert - 1]);
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert), entry);
        }
    } else {
        if (!lines.empty())
            terminate(lines.back());
        lines.push_back(Line{"[" + section + "]", eol});
        lines.push_back(entry);
    }
    std::string content;
    for (const auto& l : lines)
        content += l.text + l.end;
    return ReplaceFile(path, content);
}

} // namespace lc::ini
