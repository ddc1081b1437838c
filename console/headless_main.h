// `ivrdesk` command line: --headless [--home DIR], --help, --version.
#pragma once

namespace ivr {

// Runs the program; returns the exit status.
int IvrdeskMain(int argc, char** argv);

} // namespace ivr
