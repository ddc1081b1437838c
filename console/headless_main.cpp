// SPDX-License-Identifier: Apache-2.0
#include "headless_main.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "call_count.h"
#include "call_log_config.h"
#include "calls_command.h"
#include "card_watch.h"
#include "console_lock.h"
#include "control_commands.h"
#include "control_path.h"
#include "control_server.h"
#include "headless_scheduler.h"
#include "headless_sinks.h"
#include "ivr_console.h"
#include "linecard_port.h"
#include "open_result.h"
#include "program_folder.h"
#include "service_notify.h"
#include "settings_check.h"
#include "settings_reload.h"

#ifndef IVRDESK_VERSION
#define IVRDESK_VERSION "0"
#endif

namespace ivr {

namespace {

// A failed open is tried again this often.
constexpr auto kOpenRetry = std::chrono::seconds(3);
// The status line is brought up to date at most this often.
constexpr auto kStatusPeriod = std::chrono::milliseconds(200);

std::string Plural(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The console of one program folder run by the headless main loop: the open
// and its retries, the service manager's notifications and the reload.
// Main loop thread only, except what the watchdog reads (atomics).
class HeadlessHost {
  public:
    HeadlessHost(const std::string& folder, bool exitOnOpenFailure)
        : folder_(folder), exitOnOpenFailure_(exitOnOpenFailure), errors_(stderr), events_(stdout),
          messages_(errors_), activity_(events_),
          console_(IvrConsole::Deps{engine_, scheduler_, clock_, messages_, folder,
                                    ProgramProfile::DefaultPath()}),
          cards_([this](unsigned card) { return console_.CardLostSince(card); }, IvrConsole::kCardSlots),
          commands_(ControlCommands::Deps{console_, cards_, clock_, [this] { return Reload(); },
                                          [this] { return waiting_; }}),
          control_(commands_), watchdog_(AdvanceCheck([this] { return engine_.TickCount(); },
                                                      [this] { return !console_.IsOpen(); })) {
        console_.SetObserver(&activity_);
        console_.SetCallLogObserver(&commands_);
    }

    ~HeadlessHost() { console_.SetCallLogObserver(nullptr); }

    // Opens the control socket; without it the console runs all the same.
    void ListenControl(const std::string& path) {
        std::string error;
        if (path.empty())
            errors_.Write(LogPriority::Notice, "ivrdesk: no control socket (give --control PATH)");
        else if (!control_.Listen(path, error))
            errors_.Write(LogPriority::Warning, "ivrdesk: no control socket: " + error);
        else
            events_.Write(LogPriority::Notice, "ivrdesk: control socket " + path);
    }

    // Starts the console; false when the program is to end at once (the
    // cards did not open and --exit-on-open-failure was given). The service
    // manager is told the console is ready once it runs, with or without its
    // cards: a machine whose card is missing still finishes its boot, and the
    // status says what the console waits for.
    bool Start() {
        // The console starts with what it can read; the administrator hears
        // of every problem of the files, named as a reload would name it.
        for (const SettingsProblem& problem : CheckSettings(console_.Config(), console_.Profile().Path()))
            errors_.Write(LogPriority::Warning, "ivrdesk: settings: " + Describe(problem));
        console_.Start();
        if (console_.IsOpen())
            Opened();
        else
            OpenFailed();
        if (!console_.IsOpen() && exitOnOpenFailure_)
            return false;
        notifier_.Ready(console_.IsOpen() ? StatusLine() : waiting_);
        return true;
    }

    // One pass of the main loop: a due open retry, the status line and the
    // control socket.
    void Poll() {
        commands_.DeliverCalls(control_);
        control_.Serve();
        const auto now = std::chrono::steady_clock::now();
        if (!console_.IsOpen() && now >= nextOpen_) {
            if (console_.Open() == LC_OK) {
                ApplySettings();
                Opened();
            } else {
                OpenFailed();
            }
        }
        if (console_.IsOpen() && now >= nextStatus_) {
            nextStatus_ = now + kStatusPeriod;
            for (const CardLine& line : cards_.Poll(std::time(nullptr)))
                errors_.Write(line.priority, "ivrdesk: " + line.text);
            notifier_.Status(StatusLine());
        }
    }

    // SIGHUP: the settings hand-over, as the Options dialog's Apply; the
    // service manager sees the reload begin and end.
    ReloadReport Reload() {
        notifier_.Reloading();
        ReloadReport report = ApplySettings();
        notifier_.Ready(console_.IsOpen() ? StatusLine() : waiting_);
        return report;
    }

    void Stop() {
        notifier_.Stopping();
        console_.Close();
        console_.StopWorkers();
        events_.Write(LogPriority::Notice, "ivrdesk: closed");
    }

    HeadlessScheduler& Scheduler() { return scheduler_; }
    const ControlServer& Control() const { return control_; }

  private:
    ReloadReport ApplySettings() {
        ReloadReport report = ReloadSettings(console_, messages_);
        const LogPriority priority = report.ok ? LogPriority::Notice : LogPriority::Error;
        for (const std::string& line : report.lines)
            errors_.Write(priority, "ivrdesk: reload: " + line);
        errors_.Write(priority, report.ok ? "ivrdesk: settings reloaded"
                                          : "ivrdesk: settings not reloaded: the settings in use are kept");
        return report;
    }

    std::string StatusLine() {
        const CallCount count = CountCalls(console_.Calls().Texts());
        const std::string lost = cards_.Status();
        return Plural(count.lines, "line", "lines") + ", " +
               Plural(count.activeCalls, "active call", "active calls") + (lost.empty() ? "" : "; " + lost);
    }

    void Opened() {
        if (console_.UsablePortCount() == 0)
            errors_.Write(LogPriority::Error, "ivrdesk: no usable port: the cards list " +
                                                  std::to_string(console_.PortCount()) +
                                                  " ports, none of them FXO or FXS");
        else
            events_.Write(LogPriority::Notice,
                          "ivrdesk: " + std::to_string(console_.PortCount()) + " ports open in " + folder_);
        notifier_.Status(StatusLine());
        lastResult_ = LC_OK;
    }

    // Said once, then again only when the result changes.
    void OpenFailed() {
        const uint32_t result = console_.Calls().LastResult();
        nextOpen_ = std::chrono::steady_clock::now() + kOpenRetry;
        const std::string what = DescribeOpenResult(result);
        waiting_ = "waiting for the cards: " + what;
        notifier_.Status(waiting_);
        if (result == lastResult_)
            return;
        lastResult_ = result;
        const std::string next =
            exitOnOpenFailure_ ? "" : "; trying again every " + std::to_string(kOpenRetry.count()) + " s";
        errors_.Write(LogPriority::Error, "ivrdesk: the engine did not open (result " +
                                              std::to_string(result) + "): " + what + next);
    }

    std::string folder_;
    bool exitOnOpenFailure_;
    LogStream errors_;
    LogStream events_;
    LinecardEngine engine_;
    HeadlessScheduler scheduler_;
    SystemClock clock_;
    LogMessages messages_;
    LogActivity activity_;
    IvrConsole console_;
    ServiceNotifier notifier_;
    CardWatch cards_;
    std::string waiting_; // the status while the cards do not open
    ControlCommands commands_;
    ControlServer control_;
    std::optional<uint32_t> lastResult_;
    std::chrono::steady_clock::time_point nextOpen_{};
    std::chrono::steady_clock::time_point nextStatus_{};
    Watchdog watchdog_; // last: its thread stops before the console goes
};

} // namespace

int CheckConfig(const std::string& folder) {
    const ConfigFile config(folder);
    const std::vector<SettingsProblem> problems = CheckSettings(config, ProgramProfile::DefaultPath());
    for (const SettingsProblem& problem : problems)
        std::fprintf(stderr, "ivrdesk: %s\n", Describe(problem).c_str());
    ReportCallLogCheck(folder, stdout, stderr);
    const bool callLogChecks = CheckCallLogSettings(config, stdout, stderr);
    if (!problems.empty() || !callLogChecks) {
        std::fprintf(stderr,
                     "ivrdesk: the settings of %s do not check: a reload would keep the ones in use\n",
                     folder.c_str());
        return 1;
    }
    std::printf("ivrdesk: the settings of %s check\n", folder.c_str());
    return 0;
}

int RunHeadless(const CommandLine& options) {
    const std::string folder = ProgramFolder(options.home);
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        std::fprintf(stderr,
                     "ivrdesk: the program folder %s does not exist (give --home DIR or set IVRDESK_HOME)\n",
                     folder.c_str());
        return 1;
    }
    ConsoleLock instance(folder);
    if (!instance.Acquired()) {
        std::fprintf(stderr, "ivrdesk: refused: the program folder %s is taken: %s\n", folder.c_str(),
                     instance.Refusal().c_str());
        return 1;
    }
    ApplyDeviceDir(options);
    // SIGINT, SIGTERM and SIGHUP are taken by the main loop only: block them
    // before any thread (the engine's included) starts, so every thread
    // inherits the mask.
    sigset_t loopSignals;
    sigemptyset(&loopSignals);
    sigaddset(&loopSignals, SIGINT);
    sigaddset(&loopSignals, SIGTERM);
    sigaddset(&loopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &loopSignals, nullptr);

    HeadlessHost host(folder, options.exitOnOpenFailure);
    host.ListenControl(options.control ? *options.control : DefaultControlPath());
    if (!host.Start()) {
        host.Stop();
        return 1;
    }
    // The loop sleeps until the next timer tick, a signal or a control client.
    const int signals = signalfd(-1, &loopSignals, SFD_NONBLOCK | SFD_CLOEXEC);
    host.Scheduler().RunUntil([&](std::chrono::milliseconds sleep) {
        std::vector<pollfd> fds{{signals, POLLIN, 0}};
        host.Control().AddPollFds(fds);
        poll(fds.data(), fds.size(), static_cast<int>(sleep.count()));
        bool stop = false;
        signalfd_siginfo info{};
        while (fds[0].revents != 0 &&
               read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            stop = stop || info.ssi_signo == SIGINT || info.ssi_signo == SIGTERM;
            if (info.ssi_signo == SIGHUP)
                host.Reload();
        }
        if (!stop)
            host.Poll();
        return stop;
    });
    close(signals);
    host.Stop();
    return 0;
}

namespace {

// A build without the window hands a command line that asks for the window
// to the window program installed beside it; returns only when there is none.
void StartWindowProgram(char** argv) {
#ifdef IVRDESK_WINDOW_PROGRAM
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return;
    const std::string window = (self.parent_path() / IVRDESK_WINDOW_PROGRAM).lexically_normal().string();
    if (access(window.c_str(), X_OK) == 0)
        execv(window.c_str(), argv);
#else
    (void)argv;
#endif
}

} // namespace

int IvrdeskMain(int argc, char** argv) {
    std::string error;
    const auto options = ParseCommandLine(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "ivrdesk: %s\n%s", error.c_str(), kUsage);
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
        return PrintCalls(FolderToRead(options->home), options->callsRequest, stdout, stderr);
    if (options->checkConfig)
        return CheckConfig(ProgramFolder(options->home));
    if (!options->headless) {
        StartWindowProgram(argv);
        std::fputs("ivrdesk: this build has no window (the window is the package ivrdesk-gui); run it with "
                   "--headless\n",
                   stderr);
        return 2;
    }
    return RunHeadless(*options);
}

} // namespace ivr
