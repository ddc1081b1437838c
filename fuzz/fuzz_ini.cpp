// SPDX-License-Identifier: Apache-2.0
// The INI layer: reads of any file, and a write-then-read round trip. The
// input is "file bytes \0 section \0 key \0 value"; whatever a write
// accepts must read back as the value (trimmed and unquoted, as reads give
// values), and a second write of the same name must not add a line.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "profile_file.h"

namespace {

std::string Path() {
    static const std::string path = [] {
        char dir[] = "/tmp/fuzz-ini-XXXXXX";
        return std::string(mkdtemp(dir)) + "/a.ini";
    }();
    return path;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What a read gives for a written value: blanks trimmed, matching quotes removed.
std::string AsRead(std::string v) {
    const auto first = v.find_first_not_of(" \t");
    v = first == std::string::npos ? std::string() : v.substr(first, v.find_last_not_of(" \t") - first + 1);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && parts.size() < 4)
            parts.emplace_back();
        else
            parts.back().push_back(static_cast<char>(data[i]));
    }
    parts.resize(4);
    const std::string& section = parts[1];
    const std::string& key = parts[2];
    const std::string& value = parts[3];
    const std::string path = Path();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << parts[0];

    lc::ini::ReadProfileString(path, section, key, "fallback", 256);
    lc::ini::ReadProfileInt(path, section, key, 7);
    if (!lc::ini::WriteProfileString(path, section, key, value))
        return 0;
    if (lc::ini::ReadProfileString(path, section, key, "", value.size() + 1) != AsRead(value))
        __builtin_trap(); // a write that reports success but does not read back
    const size_t once = Slurp(path).size();
    if (!lc::ini::WriteProfileString(path, section, key, value) || Slurp(path).size() != once)
        __builtin_trap(); // the same write again must replace, not append
    return 0;
}
