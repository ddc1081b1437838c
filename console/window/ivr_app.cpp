// SPDX-License-Identifier: Apache-2.0
#include "ivr_app.h"

#include <QSystemTrayIcon>

#include <cstdio>
#include <filesystem>

#include "command_line.h"
#include "headless_sinks.h"
#include "ivr_console.h"
#include "ivr_dlg.h"
#include "linecard_port.h"
#include "open_result.h"
#include "program_folder.h"
#include "qt_messages.h"
#include "qt_scheduler.h"
#include "single_instance.h"

namespace ivr::window {

namespace {

constexpr int kHandOverMs = 5000; // how long a later copy waits for the first one's answer

// Whether the running copy answered "ok"; tells why not on standard error.
bool Answered(const std::optional<QString>& answer, const std::string& folder) {
    if (!answer) {
        std::fprintf(stderr, "ivrdesk: no running console for %s answers\n", folder.c_str());
        return false;
    }
    if (*answer != QLatin1String("ok")) {
        std::fprintf(stderr, "ivrdesk: %s\n", qPrintable(*answer));
        return false;
    }
    return true;
}

} // namespace

CIvrApp::CIvrApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("ivrdesk"));
    setQuitOnLastWindowClosed(false);
}

int CIvrApp::Run(const std::string& programFolder) {
    SingleInstance instance(programFolder);
    if (!instance.IsFirst()) {
        // A later copy: the first one shows its window, and this one ends.
        return Answered(SingleInstance::Ask(programFolder, QStringLiteral("show"), kHandOverMs),
                        programFolder)
                   ? 0
                   : 1;
    }
    return RunFirst(programFolder, instance);
}

int CIvrApp::RunFirst(const std::string& folder, SingleInstance& instance) {
    LinecardEngine engine;
    QtScheduler scheduler;
    SystemClock clock;
    QtMessages messages;
    IvrConsole console(
        IvrConsole::Deps{engine, scheduler, clock, messages, folder, ProgramProfile::DefaultPath()});
    WindowOptions options;
    options.programFolder = folder;
    options.trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    CIvrDlg dlg(console, messages, options);
    messages.SetParent(&dlg);
    instance.SetHandler([&dlg](const QString& request) { return dlg.AnswerRequest(request); });
    connect(&dlg, &CIvrDlg::Finished, this, &QCoreApplication::quit);
    dlg.Initialise();
    dlg.show();
    PrintOpenResult(console, folder);
    const int status = exec();
    instance.SetHandler({});
    console.Close();
    console.StopWorkers();
    return status;
}

bool WantsWindow(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--headless" || arg == "--calls" || arg == "--check-config" || arg == "--help" ||
            arg == "-h" || arg == "--version")
            return false;
    }
    return true;
}

bool HasDisplay() {
    // A platform chosen outright (offscreen, vnc, eglfs...) needs no display
    // server; the desktop platforms need one of the two.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
        return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

int WindowMain(int argc, char** argv) {
    std::string error;
    const auto options = ParseCommandLine(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "ivrdesk: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    ApplyDeviceDir(*options);
    // Absolute, so that every start names the same folder (instance lock).
    std::string folder = std::filesystem::absolute(ProgramFolder(options->home)).lexically_normal().string();
    if (folder.back() != '/')
        folder.push_back('/');
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        std::fprintf(stderr,
                     "ivrdesk: the program folder %s does not exist (give --home DIR or set IVRDESK_HOME)\n",
                     folder.c_str());
        return 1;
    }
    if (options->screenshot) {
        // Asks the running copy for a picture of its window or of a dialog.
        QCoreApplication app(argc, argv);
        const std::string file = std::filesystem::absolute(*options->screenshot).string();
        const QString path = QString::fromStdString(file);
        // The request is the option's name: "screenshot-options PATH" ...
        const QString request = QString::fromStdString(options->screenshotRequest) + QLatin1Char(' ');
        if (!Answered(SingleInstance::Ask(folder, request + path, kHandOverMs), folder))
            return 1;
        std::printf("%s\n", file.c_str());
        return 0;
    }
    if (!HasDisplay()) {
        std::fputs("ivrdesk: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset); "
                   "run ivrdesk --headless to work without a window\n",
                   stderr);
        return 2;
    }
    CIvrApp app(argc, argv);
    return app.Run(folder);
}

} // namespace ivr::window
