// SPDX-License-Identifier: Apache-2.0
#include "console_options_host.h"

#include "config_handover.h"

namespace ivr {

// Gives the Options dialog copies of the console's port rows and live lists, and builds whole new
// configuration values to put in place of the live ones. ReplaceLiveTree exchanges a single tree,
// while HandOver passes on the edited lists and fresh extension numbers together.
int ConsoleOptionsHost::PortCount() const {
    return console_.Calls().Texts().Rows();
}

std::string ConsoleOptionsHost::PortType(int port) const {
    // Ports count from 1 and rows from 0, so port 1 reads row 0.
    return console_.Calls().Texts().Get(port - 1).portType;
}

bool ConsoleOptionsHost::ConfigFailed() const {
    return console_.Calls().ConfigFailed();
}

std::vector<Topic> ConsoleOptionsHost::Topics() const {
    return *console_.Calls().Topics();
}

std::vector<std::string> ConsoleOptionsHost::UserIds() const {
    return *console_.Calls().UserIds();
}

void ConsoleOptionsHost::ReplaceLiveTree(int index, const PortTree& tree) {
    if (index < 0 || index >= kTrees)
        return;
    TreeSet trees = *console_.Calls().Trees();
    trees[index] = tree;
    console_.Calls().ReplaceTrees(std::move(trees));
}

void ConsoleOptionsHost::HandOver(const std::vector<PortTree>& trees, const std::vector<Topic>& topics,
                                  const std::vector<std::string>& userIds) {
    CallCenter& calls = console_.Calls();
    // Starting from the live trees keeps those beyond the passed list: two passed trees replace
    // indexes 0 and 1 and leave the rest.
    LiveConfig next{*calls.Trees(), topics, userIds, ExtensionNumbers(console_.Profile(), calls.Texts())};
    for (std::size_t i = 0; i < trees.size() && i < next.trees.size(); ++i)
        next.trees[i] = trees[i];
    HandOverConfig(calls, std::move(next));
}

void ConsoleOptionsHost::ExtensionsChanged() {
    console_.Calls().ReplaceExtensions(ExtensionNumbers(console_.Profile(), console_.Calls().Texts()));
}

} // namespace ivr
