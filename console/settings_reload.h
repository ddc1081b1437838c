// The settings reload (SIGHUP): reads the service trees, the quiz topics, the
// user IDs and the extension numbers afresh and gives them to the running
// calls with the Options dialog's hand-over (HandOverConfig). Calls in
// progress keep the trees they started with; Config.ini's other keys are read
// at each use and need no hand-over. A part that cannot be read keeps what is
// in use.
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
    bool ok = true;                 // every part was read
    std::vector<std::string> lines; // what changed or why a part was kept, one line each
};

// `messages` receives the message boxes the loaders show (the topic list).
ReloadReport ReloadSettings(IvrConsole& console, MessageSink& messages);

} // namespace ivr
