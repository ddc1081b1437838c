#include "ivr_app.h"

#include <QDesktopServices>
#include <QSystemTrayIcon>

#include <cstdio>
#include <filesystem>

#include "headless_sinks.h"
#include "ivr_console.h"
#include "ivr_dlg.h"
#include "linecard_port.h"
#include "program_folder.h"
#include "qt_messages.h"
#include "qt_scheduler.h"
#include "single_instance.h"

namespace ivr::window {

namespace {

constexpr int kHandOverMs = 5000; // how long a later copy waits for the first one's answer

constexpr const char* kUsage =
    "Usage: ivrdesk [--home DIR] [--screenshot FILE | --screenshot-options FILE]\n"
    "       ivrdesk [--home DIR] --screenshot-messages FILE | --screenshot-record FILE\n"
    "       ivrdesk --headless [--home DIR]\n"
    "       ivrdesk --help | --version\n";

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
    options.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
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
        if (arg == "--headless" || arg == "--calls" || arg == "--help" || arg == "-h" || arg == "--version")
            return false;
    }
    return true;
}

int WindowMain(int argc, char** argv) {
    std::optional<std::string> home;
    std::optional<std::string> screenshot;
    QString request = QStringLiteral("screenshot "); // of the window, or of a dialog
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--home" && i + 1 < argc)
            home = argv[++i];
        else if (arg.rfind("--home=", 0) == 0)
            home = arg.substr(7);
        else if ((arg == "--screenshot" || arg == "--screenshot-options" || arg == "--screenshot-messages" ||
                  arg == "--screenshot-record") &&
                 i + 1 < argc) {
            // The request is the option's name: "screenshot-options PATH" ...
            request = QString::fromStdString(arg.substr(2)) + QLatin1Char(' ');
            screenshot = std::filesystem::absolute(argv[++i]).string();
        } else {
            std::fprintf(stderr, "ivrdesk: unknown argument '%s'\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    // Absolute, so that every start names the same folder (instance, help page).
    std::string folder = std::filesystem::absolute(ProgramFolder(home)).lexically_normal().string();
    if (folder.back() != '/')
        folder.push_back('/');
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        std::fprintf(stderr, "ivrdesk: the program folder %s does not exist\n", folder.c_str());
        return 1;
    }
    if (screenshot) {
        // Asks the running copy for a picture of its window or its Options dialog.
        QCoreApplication app(argc, argv);
        const QString path = QString::fromStdString(*screenshot);
        if (!Answered(SingleInstance::Ask(folder, request + path, kHandOverMs), folder))
            return 1;
        std::printf("%s\n", screenshot->c_str());
        return 0;
    }
    CIvrApp app(argc, argv);
    return app.Run(folder);
}

} // namespace ivr::window
