// SPDX-License-Identifier: Apache-2.0
#include "command_line.h"

#include <cstdlib>
#include <string_view>

namespace ivr {

const char* const kUsage =
    "Usage: ivrdesk [--home DIR] [--device-dir DIR] [--screenshot FILE | --screenshot-options FILE]\n"
    "       ivrdesk [--home DIR] --screenshot-messages FILE | --screenshot-record FILE\n"
    "       ivrdesk --headless [--home DIR] [--device-dir DIR] [--control PATH]\n"
    "               [--exit-on-open-failure]\n"
    "       ivrdesk --calls [--since DATE] [--line N] [--server ID] [--limit N] [--csv [--raw]] [--home "
    "DIR]\n"
    "       ivrdesk --check-config [--home DIR]\n"
    "       ivrdesk --help | --version\n"
    "\n"
    "Operator console of the IVR server; without --headless it opens the\n"
    "window \"IVR\" (a second start shows the running window).\n"
    "  --screenshot FILE  the running window writes a PNG picture to FILE\n"
    "  --screenshot-options FILE  the same of its Options dialog; likewise\n"
    "              --screenshot-messages and --screenshot-record of the\n"
    "              Recording Messages and Record Operation dialogs\n"
    "  --headless  run the console, calls and services without a window;\n"
    "              one line per event on standard output (while nobody\n"
    "              reads it, lines are dropped and their count told\n"
    "              later), messages on standard error; SIGINT or SIGTERM\n"
    "              closes the engine,\n"
    "              SIGHUP reloads Config.ini, the service trees, the topics,\n"
    "              the user IDs and the extension numbers, all or nothing:\n"
    "              a set with a problem is named and not applied\n"
    "  --control PATH  the control socket that ivrdesk-ctl speaks to\n"
    "              (default $IVRDESK_CONTROL, else\n"
    "              $XDG_RUNTIME_DIR/ivrdesk/control)\n"
    "  --exit-on-open-failure  end (status 1) when the cards do not open,\n"
    "              instead of trying again every few seconds\n"
    "  --home DIR  program folder (Config.ini, LC_IVR.ini, score.txt);\n"
    "              default $IVRDESK_HOME, else the program's own folder when\n"
    "              it holds Config.ini, else $XDG_DATA_HOME/ivrdesk\n"
    "  --device-dir DIR  the card device directory (default\n"
    "              $LINECARD_DEVICE_DIR, else /run/linecard)\n"
    "  --calls     print the call log (calls.db of the program folder, or\n"
    "              the database of Call_Log_Url that several servers share)\n"
    "              and exit; the card is not opened. --since DATE keeps the\n"
    "              calls from DATE on (YYYY-MM-DD[Thh:mm[:ss]], UTC), --line N\n"
    "              one line, --server ID one server's calls of a shared log,\n"
    "              --limit N the newest N calls (0 for all; the table\n"
    "              shows 100 unless told, CSV all), --csv prints CSV instead\n"
    "              of a table: caller texts escaped as in the table and a\n"
    "              cell that would start a formula quoted with ', or with\n"
    "              --raw the bytes as stored. Without --home and\n"
    "              $IVRDESK_HOME, a personal folder without a call log gives\n"
    "              way to the service's folder /var/lib/ivrdesk\n"
    "  --check-config  check the settings files as a reload would and\n"
    "              exit: 0 when they can be applied, 1 with each problem\n"
    "              (file, line, reason) on standard error\n"
    "  --help      this text\n"
    "  --version   the version\n";

namespace {

// "--name VALUE" or "--name=VALUE" at argv[i]; advances i past a separate value.
std::optional<std::string> Valued(std::string_view name, int argc, char** argv, int& i) {
    const std::string_view arg = argv[i];
    if (arg == name && i + 1 < argc)
        return std::string(argv[++i]);
    if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=')
        return std::string(arg.substr(name.size() + 1));
    return std::nullopt;
}

// "screenshot", "screenshot-options" ... for the screenshot options' names
// ("--screenshot" ...), alone or with "=VALUE".
std::optional<std::string> ScreenshotRequest(std::string_view arg) {
    static constexpr std::string_view kNames[] = {"--screenshot", "--screenshot-options",
                                                  "--screenshot-messages", "--screenshot-record"};
    const std::string_view name = arg.substr(0, arg.find('='));
    for (const std::string_view known : kNames)
        if (name == known)
            return std::string(known.substr(2));
    return std::nullopt;
}

// 1-256, else -1 (refused by the call log's printer).
int LineNumber(const std::string& text) {
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && n > 0 && n <= 256 ? static_cast<int>(n) : -1;
}

// 0 or more, else -1 (refused by the call log's printer).
int Count(const std::string& text) {
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && n >= 0 && n <= 1000000000 ? static_cast<int>(n) : -1;
}

} // namespace

std::optional<CommandLine> ParseCommandLine(int argc, char** argv, std::string& error) {
    CommandLine o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--headless")
            o.headless = true;
        else if (arg == "--help" || arg == "-h")
            o.help = true;
        else if (arg == "--version")
            o.version = true;
        else if (arg == "--exit-on-open-failure")
            o.exitOnOpenFailure = true;
        else if (arg == "--calls")
            o.calls = true;
        else if (arg == "--check-config")
            o.checkConfig = true;
        else if (arg == "--csv")
            o.callsRequest.csv = true;
        else if (arg == "--raw")
            o.callsRequest.raw = true;
        else if (auto limit = Valued("--limit", argc, argv, i))
            o.callsRequest.limit = Count(*limit);
        else if (auto since = Valued("--since", argc, argv, i))
            o.callsRequest.since = std::move(*since);
        else if (auto server = Valued("--server", argc, argv, i))
            o.callsRequest.server = std::move(*server);
        else if (auto line = Valued("--line", argc, argv, i))
            o.callsRequest.line = LineNumber(*line);
        else if (auto home = Valued("--home", argc, argv, i))
            o.home = std::move(home);
        else if (auto dir = Valued("--device-dir", argc, argv, i))
            o.deviceDir = std::move(dir);
        else if (auto control = Valued("--control", argc, argv, i))
            o.control = std::move(control);
        else if (const auto request = ScreenshotRequest(arg);
                 request && (o.screenshot = Valued("--" + *request, argc, argv, i)))
            o.screenshotRequest = *request;
        else {
            error = "unknown argument '" + std::string(arg) + "'";
            return std::nullopt;
        }
    }
    return o;
}

void ApplyDeviceDir(const CommandLine& options) {
    if (options.deviceDir && !options.deviceDir->empty())
        setenv("LINECARD_DEVICE_DIR", options.deviceDir->c_str(), 1);
}

} // namespace ivr
