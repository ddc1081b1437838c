#include "ivr_app.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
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

constexpr const char* kUsage = "Usage: ivrdesk [--home DIR] [--screenshot FILE]\n"
                               "       ivrdesk --headless [--home DIR]\n"
                               "       ivrdesk --help | --version\n";

} // namespace

CIvrApp::CIvrApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("ivrdesk"));
    setQuitOnLastWindowClosed(false);
}

std::optional<CIvrApp::Options> CIvrApp::Parse() const {
    Options o;
    const QStringList args = arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--home") && i + 1 < args.size())
            o.home = args[++i].toStdString();
        else if (arg.startsWith(QLatin1String("--home=")))
            o.home = arg.mid(7).toStdString();
        else if (arg == QLatin1String("--screenshot") && i + 1 < args.size())
            o.screenshot = QFileInfo(args[++i]).absoluteFilePath();
        else {
            std::fprintf(stderr, "ivrdesk: unknown argument '%s'\n%s", qPrintable(arg), kUsage);
            return std::nullopt;
        }
    }
    return o;
}

int CIvrApp::Run() {
    const auto options = Parse();
    if (!options)
        return 2;
    const std::string folder = ProgramFolder(options->home);
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        std::fprintf(stderr, "ivrdesk: the program folder %s does not exist\n", folder.c_str());
        return 1;
    }
    SingleInstance instance(folder);
    if (!instance.IsFirst() || options->screenshot) {
        // A later copy: the first one shows its window (or takes the picture).
        const QString request =
            options->screenshot ? QStringLiteral("screenshot ") + *options->screenshot : QStringLiteral("show");
        const auto answer = instance.IsFirst() ? std::nullopt : instance.Ask(request, kHandOverMs);
        if (!answer) {
            std::fprintf(stderr, "ivrdesk: no running console for %s answers\n", folder.c_str());
            return 1;
        }
        if (*answer != QLatin1String("ok")) {
            std::fprintf(stderr, "ivrdesk: %s\n", qPrintable(*answer));
            return 1;
        }
        if (options->screenshot)
            std::printf("%s\n", qPrintable(*options->screenshot));
        return 0;
    }
    return RunFirst(folder, instance);
}

int CIvrApp::RunFirst(const std::string& folder, SingleInstance& instance) {
    LinecardEngine engine;
    QtScheduler scheduler;
    SystemClock clock;
    QtMessages messages;
    IvrConsole console(IvrConsole::Deps{engine, scheduler, clock, messages, folder, ProgramProfile::DefaultPath()});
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
    const int status = exec();
    instance.SetHandler({});
    console.Close();
    console.StopWorkers();
    return status;
}

bool WantsWindow(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--headless" || arg == "--help" || arg == "-h" || arg == "--version")
            return false;
    }
    return true;
}

int WindowMain(int argc, char** argv) {
    CIvrApp app(argc, argv);
    return app.Run();
}

} // namespace ivr::window
