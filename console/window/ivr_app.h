// SPDX-License-Identifier: Apache-2.0
// CIvrApp: the windowed `ivrdesk` program. Start-up: one copy per user and
// program folder (a later copy hands over to the first and ends), then the
// console with the real engine and its window CIvrDlg until the operator
// confirms the closing question.
//
// Threads: the GUI thread (the one that runs main).
#pragma once

#include <QApplication>

#include <string>

namespace ivr::window {

class CIvrApp : public QApplication {
    Q_OBJECT

  public:
    // Qt's own arguments (-platform ...) are taken out of argc/argv.
    CIvrApp(int& argc, char** argv);

    // Runs the console of `programFolder` (absolute, ending with '/'): the
    // window, or the hand-over to a copy that runs already. The exit status.
    int Run(const std::string& programFolder);

  private:
    int RunFirst(const std::string& programFolder, class SingleInstance& instance);
};

// Whether the command line asks for the window: none of --headless, --help,
// -h and --version is given.
bool WantsWindow(int argc, char** argv);
// Whether a display server is there for the window (or a platform that needs
// none is chosen with QT_QPA_PLATFORM).
bool HasDisplay();
// The windowed program: [--home DIR] [--device-dir DIR] [--screenshot FILE];
// --screenshot-options, --screenshot-messages and --screenshot-record FILE
// picture a dialog of the running copy. A bad command line and the
// screenshots (requests to the running copy) need no display; without one it
// says so in one line and returns 2. Returns the exit status.
int WindowMain(int argc, char** argv);

} // namespace ivr::window
