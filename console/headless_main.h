// SPDX-License-Identifier: Apache-2.0
// `ivrdesk` command line without the window: --headless, --help, --version.
#pragma once

#include "command_line.h"

namespace ivr {

// Runs the program; returns the exit status.
int IvrdeskMain(int argc, char** argv);

// --check-config: the settings of the program folder checked as a reload
// checks them; each problem on standard error; the exit status (0 or 1).
int CheckConfig(const std::string& folder);

// The headless console of `options` (--headless given); the exit status.
int RunHeadless(const CommandLine& options);

} // namespace ivr
