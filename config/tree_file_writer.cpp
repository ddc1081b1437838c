// SPDX-License-Identifier: Apache-2.0
#include "tree_file_writer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "replace_file.h"
#include "tree_sections.h"

namespace ivr {

namespace {

// Rewrites the whole service-tree file: the new sections are put together in memory, the old
// file's sections that the caller keeps are read and added after them, and only then is the file
// replaced. Both refusals made here come before ReplaceFile is called, so neither touches the old
// file.
constexpr const char* kEol = "\r\n";

// The old file's sections that `keepOld` accepts, each line with its CR LF;
// false when the file exists but cannot be read (its sections would be lost).
bool KeptSections(const std::string& path, const std::function<bool(const std::string&)>& keepOld,
                  std::string& kept) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::error_code ec;
        // A file that does not exist has nothing to keep, which is success. exists() also returns
        // false when the query itself fails, so ec must be clear too.
        return !std::filesystem::exists(path, ec) && !ec;
    }
    std::string line;
    // Lines above the first header belong to no section and are dropped.
    bool keeping = false;
    while (std::getline(in, line)) {
        // Binary mode leaves the CR on each line; it is cut here so that kEol does not double it.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '[') {
            std::string header = line;
            std::erase(header, ' ');
            keeping = keepOld(header);
        }
        if (keeping)
            kept += line + kEol;
    }
    return !in.bad();
}

} // namespace

bool SaveTreeFile(const std::string& path, const std::vector<TreeSection>& sections,
                  const std::function<bool(const std::string& header)>& keepOld) {
    if (path.empty())
        return false;
    std::string content;
    for (const auto& section : sections) {
        content +=
            section.port == 0 ? tree_section::kTemplateWritten : tree_section::PortSection(section.port);
        content += kEol;
        for (const auto& e : section.tree)
            content += e.key + "=" + e.value + kEol;
    }
    std::string kept;
    if (!KeptSections(path, keepOld, kept))
        return false;
    return lc::ini::ReplaceFile(path, content + kept);
}

} // namespace ivr
