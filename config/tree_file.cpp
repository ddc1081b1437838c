// SPDX-License-Identifier: Apache-2.0
#include "tree_file.h"
#include "config_keys.h"
#include "tree_sections.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace ivr {

namespace {

// Loads and saves the sections of the service-tree file, whose path is looked up in the
// configuration on every call. Loading finds one header and collects the entries up to the next
// line starting with '['. Saving index 0 starts the file anew and a port's section is appended, so
// a full save must write the template first and then the ports.
constexpr const char* kEol = "\r\n";

std::string TreeFilePath(const ConfigFile& config) {
    return config.Read(config_key::kTreeFilePath);
}

bool ReadLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

std::string WithoutBlanks(std::string s) {
    std::erase(s, ' ');
    return s;
}

} // namespace

bool IsTreeKey(const std::string& key) {
    return key == "0" || (!key.empty() && key.find_first_not_of("123456789") == std::string::npos);
}

bool LoadSection(const ConfigFile& config, const std::string& header, PortTree& tree,
                 std::vector<std::string>* ignored) {
    const std::string path = TreeFilePath(config);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    bool found = false;
    size_t number = 0;
    while (!found && ReadLine(in, line)) {
        ++number;
        // Only the file's line loses its spaces, so the caller's header must contain none. The
        // first match wins.
        found = WithoutBlanks(line) == header;
    }
    if (!found)
        return false;
    // Cleared only once the header is found, so a failed load leaves the caller's tree as it was.
    tree.clear();
    while (ReadLine(in, line) && (line.empty() || line[0] != '[')) {
        ++number;
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        // The key is not trimmed: "12=a.wav" is kept, while " 12=a.wav" or "10=a.wav" goes to the
        // ignored list.
        if (IsTreeKey(key))
            tree.push_back(TreeEntry{{}, std::move(key), line.substr(eq + 1)});
        else if (ignored)
            ignored->push_back(path + " line " + std::to_string(number) + ": ignored entry '" + line + "'");
    }
    SortTree(tree);
    return true;
}

std::string WhyNoTemplate(const ConfigFile& config) {
    const std::string path = TreeFilePath(config);
    if (path.empty())
        return std::string("Config.ini names no tree file (") + config_key::kTreeFilePath + ")";
    std::ifstream in(path, std::ios::binary);
    return in ? std::string("no section ") + tree_section::kTemplate : std::strerror(errno);
}

bool SaveSection(const ConfigFile& config, int portIndex, const std::string& portType, const PortTree& tree) {
    const std::string path = TreeFilePath(config);
    if (path.empty() || portIndex < 0 || (portIndex > 0 && portType == "FXS"))
        return false;
    std::ofstream out;
    if (portIndex == 0) {
        // Truncating drops the port sections too, so they have to be saved again after the
        // template.
        out.open(path, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out << tree_section::kTemplateWritten << kEol;
    } else {
        out.open(path, std::ios::binary | std::ios::app);
        if (!out)
            return false;
        out << tree_section::PortSection(portIndex) << kEol;
    }
    for (const auto& e : tree)
        out << e.key << "=" << e.value << kEol;
    // Closing flushes the buffered text, so a write that fails only then still shows in the
    // returned state.
    out.close();
    return static_cast<bool>(out);
}

} // namespace ivr
