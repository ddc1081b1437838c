// SPDX-License-Identifier: Apache-2.0
// Handing freshly loaded configuration to the running calls: the Options
// dialog's Apply and a reload of the settings files use the same step.
//
// Threads: the window thread (or the host's main loop). The call workers keep
// reading while a hand-over runs: each snapshot is replaced whole under the
// CallCenter's configuration lock, a call in progress keeps the trees it
// started with and the next call gets the new ones.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "call_center.h"
#include "channel_texts.h"
#include "config_file.h"
#include "port_tree.h"
#include "program_profile.h"
#include "topics.h"

namespace ivr {

// Everything the calls read from the settings files after start-up.
struct LiveConfig {
    TreeSet trees;                                 // index 0 the template, n port n
    std::vector<Topic> topics;                     // the quiz
    std::vector<std::string> userIds;              // the caller check
    std::array<std::string, kChannels> extensions; // by channel; empty but for FXS rows
};

// Reads "[Template]" into trees[0] and, for every FXO row n of `texts`,
// "[FXO<n>]" (or the template when it has none) into trees[n]. False when the
// template is missing: the trees are then all empty. Entries left out for a
// bad key are described in `ignored` (see LoadSection), each once.
bool LoadTreeSet(const ConfigFile& config, const ChannelTexts& texts, TreeSet& trees,
                 std::vector<std::string>* ignored = nullptr);

// The "FXS_TEL" numbers of the FXS rows of `texts`, by channel.
std::array<std::string, kChannels> ExtensionNumbers(const ProgramProfile& profile, const ChannelTexts& texts);

// Replaces the live trees, topics, user IDs and extension numbers, each in one step.
void HandOverConfig(CallCenter& calls, LiveConfig config);

} // namespace ivr
