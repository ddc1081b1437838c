// SPDX-License-Identifier: Apache-2.0
// Quiz topics of Config.ini: "Topic_Count" and "Topic_1" ... "Topic_<n>",
// each the one-character answer followed at once by the question's wave path.
#pragma once

#include <string>
#include <vector>

#include "config_file.h"
#include "messages.h"

namespace ivr {

struct Topic {
    std::string question; // wave path
    std::string answer;   // one character
};

// Reads the topics at start-up. An empty "Topic_%d" within the count stops the
// loading with "The topic lib loading fail!"; the topics read so far stay.
std::vector<Topic> LoadTopics(const ConfigFile& config, MessageSink& messages);

// The leading decimal digits of `text` (anything else gives 0).
int LeadingNumber(const std::string& text);

} // namespace ivr
