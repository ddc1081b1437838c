// CIvrApp: the windowed `ivrdesk` program. Start-up: one copy per user and
// program folder (a later copy hands over to the first and ends), then the
// console with the real engine and its window CIvrDlg until the operator
// confirms the closing question.
//
// Threads: the GUI thread (the one that runs main).
#pragma once

#include <QApplication>

#include <optional>
#include <string>

namespace ivr::window {

class CIvrApp : public QApplication {
    Q_OBJECT

public:
    // Qt's own arguments (-platform ...) are taken out of argc/argv.
    CIvrApp(int& argc, char** argv);

    // Parses the remaining arguments ([--home DIR] [--screenshot FILE]) and
    // runs the program; returns the exit status.
    int Run();

private:
    struct Options {
        std::optional<std::string> home;
        std::optional<QString> screenshot; // ask the running copy for a picture
    };
    std::optional<Options> Parse() const;
    int RunFirst(const std::string& folder, class SingleInstance& instance);
};

// Whether the command line asks for the window: none of --headless, --help,
// -h and --version is given.
bool WantsWindow(int argc, char** argv);
// Runs the windowed program; returns the exit status.
int WindowMain(int argc, char** argv);

} // namespace ivr::window
