// SPDX-License-Identifier: Apache-2.0
// The settings reload (SIGHUP): reads the service trees, the quiz topics, the
// user IDs and the extension numbers afresh and gives them to the running
// calls with the Options dialog's hand-over (HandOverConfig). Calls in
// progress keep the trees they started with; Config.ini's other keys are read
// at each use and need no hand-over. The reload is all or nothing: every file
// is checked first (settings_check.h), and a set with any problem, or a part
// that cannot be read, leaves everything in use as it was.
//
// Threads: the window thread (the headless host's main loop), as the start-up
// steps.
#pragma once

#include <string>
#include <vector>

#include "ivr_console.h"
#include "messages.h"

namespace ivr {

struct ReloadReport {
    bool ok = true;                 // the new settings are in use
    std::vector<std::string> lines; // what changed, or each problem ("FILE line N: reason")
};

// `messages` receives the message boxes the loaders show (the topic list).
ReloadReport ReloadSettings(IvrConsole& console, MessageSink& messages);

} // namespace ivr
