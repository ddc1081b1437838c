// SPDX-License-Identifier: Apache-2.0
// The ivrdesk command line, read the same way by the window and the headless
// host.
#pragma once

#include <optional>
#include <string>

#include "calls_command.h"

namespace ivr {

struct CommandLine {
    bool headless = false;
    bool help = false;
    bool version = false;
    bool exitOnOpenFailure = false;       // --exit-on-open-failure
    std::optional<std::string> home;      // --home DIR
    std::optional<std::string> deviceDir; // --device-dir DIR
    std::optional<std::string> control;   // --control PATH: the control socket
    // --screenshot FILE (the window) or --screenshot-options, -messages,
    // -record FILE (a dialog); the request names what to picture.
    std::optional<std::string> screenshot;
    std::string screenshotRequest = "screenshot";
    bool checkConfig = false;  // --check-config: check the settings files and exit
    bool calls = false;        // --calls: print the call log
    CallsRequest callsRequest; // --since DATE, --line N, --csv
};

extern const char* const kUsage;

// The options of argv[1..]; on a bad argument, nullopt with `error` saying which.
std::optional<CommandLine> ParseCommandLine(int argc, char** argv, std::string& error);

// --device-dir DIR sets LINECARD_DEVICE_DIR for the engine; before any thread starts.
void ApplyDeviceDir(const CommandLine& options);

} // namespace ivr
