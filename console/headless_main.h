// `ivrdesk` command line without the window: --headless, --help, --version.
#pragma once

#include "command_line.h"

namespace ivr {

// Runs the program; returns the exit status.
int IvrdeskMain(int argc, char** argv);

// The headless console of `options` (--headless given); the exit status.
int RunHeadless(const CommandLine& options);

} // namespace ivr
