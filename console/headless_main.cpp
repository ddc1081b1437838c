#include "headless_main.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "calls_command.h"
#include "headless_scheduler.h"
#include "headless_sinks.h"
#include "instance_lock.h"
#include "ivr_console.h"
#include "linecard_port.h"
#include "program_folder.h"

#ifndef IVRDESK_VERSION
#define IVRDESK_VERSION "0"
#endif

namespace ivr {

namespace {

constexpr const char* kUsage = "Usage: ivrdesk [--home DIR] [--screenshot FILE | --screenshot-options FILE]\n"
                               "       ivrdesk --headless [--home DIR]\n"
                               "       ivrdesk --calls [--since DATE] [--line N] [--csv] [--home DIR]\n"
                               "       ivrdesk --help | --version\n"
                               "\n"
                               "Operator console of the IVR server; without --headless it opens the\n"
                               "window \"IVR\" (a second start shows the running window).\n"
                               "  --screenshot FILE  the running window writes a PNG picture to FILE\n"
                               "  --screenshot-options FILE  the same of its Options dialog\n"
                               "  --headless  run the console, calls and services without a window;\n"
                               "              one line per event on standard output (while nobody\n"
                               "              reads it, lines are dropped and their count told\n"
                               "              later), messages on standard error; SIGINT or SIGTERM\n"
                               "              closes the engine\n"
                               "  --home DIR  program folder (Config.ini, LC_IVR.ini, score.txt);\n"
                               "              default $IVRDESK_HOME, else the folder of the program\n"
                               "  --calls     print the call log (calls.db of the program folder) and\n"
                               "              exit; the card is not opened. --since DATE keeps the calls\n"
                               "              from DATE on (YYYY-MM-DD[Thh:mm[:ss]], UTC), --line N one\n"
                               "              line, --csv prints CSV instead of a table\n"
                               "  --help      this text\n"
                               "  --version   the version\n";

struct Options {
    bool headless = false;
    bool help = false;
    bool version = false;
    std::optional<std::string> home;
    bool calls = false;
    CallsRequest callsRequest;
};

std::optional<Options> Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--headless")
            o.headless = true;
        else if (arg == "--help" || arg == "-h")
            o.help = true;
        else if (arg == "--version")
            o.version = true;
        else if (arg == "--home" && i + 1 < argc)
            o.home = argv[++i];
        else if (arg.rfind("--home=", 0) == 0)
            o.home = arg.substr(7);
        else if (arg == "--calls")
            o.calls = true;
        else if (arg == "--csv")
            o.callsRequest.csv = true;
        else if (arg == "--since" && i + 1 < argc)
            o.callsRequest.since = argv[++i];
        else if (arg == "--line" && i + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            o.callsRequest.line = *end == '\0' && n > 0 && n <= 256 ? static_cast<int>(n) : -1;
        } else {
            std::fprintf(stderr, "ivrdesk: unknown argument '%s'\n", arg.c_str());
            return std::nullopt;
        }
    }
    return o;
}

int RunHeadless(const Options& options) {
    const std::string folder = ProgramFolder(options.home);
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        std::fprintf(stderr, "ivrdesk: the program folder %s does not exist\n", folder.c_str());
        return 1;
    }
    InstanceLock instance(folder);
    if (!instance.Acquired()) {
        std::fprintf(stderr, "ivrdesk: another copy runs for %s\n", folder.c_str());
        return 0;
    }
    // SIGINT and SIGTERM are taken by the main loop only: block them before
    // any thread (the engine's included) starts, so every thread inherits it.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    LinecardEngine engine;
    HeadlessScheduler scheduler;
    SystemClock clock;
    LogMessages messages(stderr);
    LogActivity activity(stdout, clock);
    IvrConsole console(
        IvrConsole::Deps{engine, scheduler, clock, messages, folder, ProgramProfile::DefaultPath()});
    console.SetObserver(&activity);
    console.Start();
    PrintOpenResult(console, folder);

    scheduler.RunUntil([&](std::chrono::milliseconds sleep) {
        const timespec timeout{0, static_cast<long>(sleep.count()) * 1000000L};
        return sigtimedwait(&stopSignals, nullptr, &timeout) > 0;
    });
    console.Close();
    console.StopWorkers();
    std::fprintf(stdout, "ivrdesk: closed\n");
    return 0;
}

} // namespace

int IvrdeskMain(int argc, char** argv) {
    const auto options = Parse(argc, argv);
    if (!options) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (options->help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options->version) {
        std::printf("ivrdesk %s\n", IVRDESK_VERSION);
        return 0;
    }
    if (options->calls)
        return PrintCalls(ProgramFolder(options->home), options->callsRequest, stdout, stderr);
    if (!options->headless) {
        std::fputs("ivrdesk: this build has no window; run it with --headless\n", stderr);
        return 2;
    }
    return RunHeadless(*options);
}

} // namespace ivr
