// SPDX-License-Identifier: Apache-2.0
// The settings loaders: Config.ini (topics), the service-tree file and the
// user-ID list, from "Config.ini bytes \0 tree file bytes". A template tree
// that loads must save and load again to the same entries, and every entry
// kept has a tree key; a set that passes the settings check loads whole.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <tuple>

#include "config_file.h"
#include "port_tree.h"
#include "settings_check.h"
#include "topics.h"
#include "tree_file.h"
#include "tree_sections.h"
#include "user_ids.h"

namespace {

class NoMessages : public ivr::MessageSink {
  public:
    ivr::MessageAnswer Show(const std::string&, ivr::MessageIcon, ivr::MessageButtons) override {
        return ivr::MessageAnswer::Cancel;
    }
    void Detail(const std::string&) override {}
};

std::string Folder() {
    static const std::string folder = [] {
        char dir[] = "/tmp/fuzz-settings-XXXXXX";
        return std::string(mkdtemp(dir)) + "/";
    }();
    return folder;
}

ivr::PortTree Ordered(ivr::PortTree t) {
    std::sort(t.begin(), t.end(), [](const auto& a, const auto& b) {
        return std::tie(a.key, a.value) < std::tie(b.key, b.value);
    });
    return t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = std::min(input.find('\0'), input.size());
    const ivr::ConfigFile config(Folder());
    std::ofstream(config.Path(), std::ios::binary | std::ios::trunc) << input.substr(0, split);
    // The tree file is always the program folder's, never a path from the input.
    config.WriteConfigFilePath();
    const std::string treePath = Folder() + "LC_IVR.ini";
    std::ofstream(treePath, std::ios::binary | std::ios::trunc)
        << input.substr(std::min(split + 1, input.size()));

    // A set that checks loads whole: its template is found, no entry is left out.
    const bool checks = ivr::CheckSettings(config, "").empty();
    NoMessages messages;
    ivr::LoadTopics(config, messages);
    ivr::LoadUserIds(treePath);
    ivr::PortTree port;
    ivr::LoadSection(config, ivr::tree_section::PortSection(1), port);
    ivr::PortTree tree;
    std::vector<std::string> ignored;
    if (!ivr::LoadSection(config, ivr::tree_section::kTemplate, tree, &ignored)) {
        if (checks)
            __builtin_trap();
        return 0;
    }
    if (checks && !ignored.empty())
        __builtin_trap();
    for (const auto& e : tree) {
        if (!ivr::IsTreeKey(e.key))
            __builtin_trap();
        ivr::EntryLabel(e);
        ivr::FindEntry(tree, e.key);
    }
    if (!ivr::SaveSection(config, 0, "FXO", tree))
        return 0;
    ivr::PortTree back;
    if (!ivr::LoadSection(config, ivr::tree_section::kTemplate, back) || Ordered(back) != Ordered(tree))
        __builtin_trap(); // a saved tree must load as it was
    return 0;
}
