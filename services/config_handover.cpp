// SPDX-License-Identifier: Apache-2.0
#include "config_handover.h"

#include "tree_file.h"
#include "tree_sections.h"

namespace ivr {

bool LoadTreeSet(const ConfigFile& config, const ChannelTexts& texts, TreeSet& trees,
                 std::vector<std::string>* ignored) {
    trees = TreeSet{};
    if (!LoadSection(config, tree_section::kTemplate, trees[0], ignored))
        return false;
    const int rows = texts.Rows();
    for (int n = 1; n <= rows; ++n) {
        if (texts.Get(n - 1).portType != "FXO")
            continue;
        if (!LoadSection(config, tree_section::PortSection(n), trees[n], ignored))
            trees[n] = trees[0];
    }
    return true;
}

std::array<std::string, kChannels> ExtensionNumbers(const ProgramProfile& profile,
                                                    const ChannelTexts& texts) {
    std::array<std::string, kChannels> numbers;
    const int rows = texts.Rows();
    for (int i = 0; i < rows && i < kChannels; ++i)
        if (texts.Get(i).portType == "FXS")
            numbers[i] = profile.Extension(i + 1);
    return numbers;
}

void HandOverConfig(CallCenter& calls, LiveConfig config) {
    calls.ReplaceTrees(std::move(config.trees));
    calls.ReplaceTopics(std::move(config.topics));
    calls.ReplaceUserIds(std::move(config.userIds));
    calls.ReplaceExtensions(config.extensions);
}

} // namespace ivr
