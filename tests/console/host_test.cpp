// SPDX-License-Identifier: Apache-2.0
// The headless host: its timers, the program folder, the single-instance
// lock and the ivrdesk command line.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "card_watch.h"
#include "console_lock.h"
#include "control_server.h"
#include "headless_scheduler.h"
#include "headless_sinks.h"
#include "json_text.h"
#include "program_folder.h"
#include "service_notify.h"
#include "temp_home.h"

namespace ivr::test {
namespace {

TEST(HeadlessScheduler, TicksRunOnTheLoopThreadUntilStopped) {
    HeadlessScheduler scheduler;
    std::atomic<int> ticks{0};
    const auto loopThread = std::this_thread::get_id();
    std::atomic<bool> otherThread{false};
    scheduler.SetTickHandler([&](int channel) {
        if (std::this_thread::get_id() != loopThread)
            otherThread = true;
        if (channel == 3 && ++ticks == 3)
            scheduler.StopTimer(3);
    });
    std::thread starter([&] { scheduler.StartTimer(3); });
    starter.join();
    int waits = 0;
    scheduler.RunUntil([&](std::chrono::milliseconds sleep) {
        std::this_thread::sleep_for(sleep);
        return ticks >= 3 || ++waits > 5000;
    });
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(otherThread);
}

TEST(ProgramFolder, HomeThenVariableThenSelfContainedThenDataHome) {
    TempHome home;
    home.Put("portable/Config.ini", "[IVR_CONFIG]\n");
    home.Put("installed/ivrdesk", "");
    const std::string portable = home.Folder() + "portable";
    const std::string installed = home.Folder() + "installed";
    struct Case {
        FolderSources sources;
        std::string expected;
    };
    const Case cases[] = {
        {{std::string("/srv/ivr"), "/opt/ivr", portable, "/xdg", "/home/u"}, "/srv/ivr/"},
        {{std::string("/srv/ivr/"), "", installed, "", ""}, "/srv/ivr/"},
        {{std::nullopt, "/opt/ivr", portable, "/xdg", "/home/u"}, "/opt/ivr/"},
        {{std::string(), "", portable, "/xdg", "/home/u"}, portable + "/"},
        // An installed program folder without Config.ini is never written to.
        {{std::nullopt, "", installed, "/xdg", "/home/u"}, "/xdg/ivrdesk/"},
        {{std::nullopt, "", installed, "", "/home/u"}, "/home/u/.local/share/ivrdesk/"},
        {{std::nullopt, "", installed, "relative", "/home/u"}, "/home/u/.local/share/ivrdesk/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveProgramFolder(c.sources), c.expected) << c.sources.executableFolder;
}

TEST(ProgramFolder, DataHomeIsMadeWhenChosen) {
    TempHome home;
    unsetenv("IVRDESK_HOME");
    setenv("XDG_DATA_HOME", home.Folder().c_str(), 1);
    EXPECT_EQ(ProgramFolder(std::nullopt), home.Folder() + "ivrdesk/");
    EXPECT_TRUE(std::filesystem::is_directory(home.Folder() + "ivrdesk"));
}

TEST(Watchdog, PingsOnlyWhileTheTickAdvancesOrNoEngineIsOpen) {
    uint64_t ticks = 0;
    bool waiting = true;
    AdvanceCheck healthy([&] { return ticks; }, [&] { return waiting; });
    struct Step {
        bool waiting;
        uint64_t ticks;
        bool healthy;
    };
    const Step steps[] = {
        {true, 0, true},                       // still opening the cards
        {false, 10, true},                     // open: the first look only notes the count
        {false, 20, true},                     // advanced
        {false, 20, false},                    // stalled
        {false, 20, false}, {false, 21, true}, // running again
        {true, 21, true},                      // closed
        {false, 21, true},                     // open again: a fresh start
    };
    for (const Step& s : steps) {
        waiting = s.waiting;
        ticks = s.ticks;
        EXPECT_EQ(healthy(), s.healthy) << "ticks " << s.ticks;
    }
}

// A card's life as the host polls it: lost (warning), still lost past the
// set time (one error), back (notice); the status names lost cards only.
TEST(CardWatch, WarnsOnLossErrsOnceWhenItStaysLostAndNoticesTheReturn) {
    std::time_t lost[2] = {0, 0};
    CardWatch watch([&](unsigned card) { return lost[card]; }, 2);
    const std::time_t t0 = 1'000'000;
    const std::time_t late = t0 + kCardLostError.count();
    struct Step {
        std::time_t card2; // lost-since of card 2
        std::time_t now;
        std::vector<LogPriority> said;
        bool inStatus;
    };
    const Step steps[] = {
        {0, t0, {}, false},
        {t0, t0 + 1, {LogPriority::Warning}, true},
        {t0, late - 1, {}, true},
        {t0, late, {LogPriority::Error}, true},
        {t0, late + 100, {}, true},
        {0, late + 101, {LogPriority::Notice}, false},
        {late + 200, late + 200, {LogPriority::Warning}, true}, // lost again: told again
    };
    for (const Step& step : steps) {
        lost[1] = step.card2;
        std::vector<LogPriority> said;
        for (const CardLine& line : watch.Poll(step.now)) {
            said.push_back(line.priority);
            EXPECT_EQ(line.text.rfind("card 2 ", 0), 0u) << line.text;
        }
        EXPECT_EQ(said, step.said) << "at " << step.now - t0;
        EXPECT_EQ(watch.Status(), step.inStatus ? "card 2 lost since " + ClockTime(step.card2) : "")
            << "at " << step.now - t0;
    }
}

// Caller texts are untrusted: any bytes give valid JSON, shown as --calls shows them.
TEST(JsonString, AnyBytesGiveValidJson) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\\\\\c\""},
        {std::string("\x01\n\x7f", 3), "\"\\\\x01\\\\x0A\\\\x7F\""},
        {"caf\xc3\xa9 \xff", "\"caf\xc3\xa9 \\\\xFF\""},
    };
    for (const auto& [bytes, json] : cases)
        EXPECT_EQ(JsonString(bytes), json) << bytes;
}

TEST(ControlRequest, WordsAndOptions) {
    const ControlRequest r = ParseControlRequest("  hangup   3 --json ");
    EXPECT_EQ(r.command, "hangup");
    EXPECT_EQ(r.args, std::vector<std::string>{"3"});
    EXPECT_TRUE(r.json);
    EXPECT_FALSE(r.follow);
    EXPECT_TRUE(ParseControlRequest("calls --follow").follow);
    EXPECT_TRUE(ParseControlRequest("").command.empty());
}

TEST(ConsoleLock, SecondLockOnSameFolderFails) {
    TempHome home;
    ConsoleLock first(home.Folder());
    ASSERT_TRUE(first.Acquired());
    ConsoleLock second(home.Folder());
    EXPECT_FALSE(second.Acquired());
    home.Put("other/README", "");
    ConsoleLock other(home.File("other"));
    EXPECT_TRUE(other.Acquired());
    ConsoleLock missing(home.File("missing"));
    EXPECT_FALSE(missing.Acquired());
    EXPECT_NE(missing.Refusal().find("No such file"), std::string::npos) << missing.Refusal();
}

// Runs ivrdesk with `args` (after a `prefix` such as env settings); returns the exit status and fills `out`.
int RunIvrdesk(const std::string& args, std::string& out, const std::string& prefix = "") {
    const std::string cmd = prefix + " " + std::string(IVRDESK_PATH) + " " + args + " 2>&1";
    std::FILE* p = popen(cmd.c_str(), "r");
    char buffer[512];
    out.clear();
    while (std::fgets(buffer, sizeof buffer, p))
        out += buffer;
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Ivrdesk, HelpAndVersionOpenNothing) {
    std::string out;
    EXPECT_EQ(RunIvrdesk("--help", out), 0);
    EXPECT_NE(out.find("--headless"), std::string::npos);
    EXPECT_EQ(RunIvrdesk("--version", out), 0);
    EXPECT_EQ(out.rfind("ivrdesk ", 0), 0u);
    EXPECT_EQ(RunIvrdesk("--bogus", out), 2);
}

TEST(Ivrdesk, MissingHomeIsRefused) {
    std::string out;
    EXPECT_EQ(RunIvrdesk("--headless --home /nonexistent/ivr", out), 1);
    EXPECT_NE(out.find("does not exist"), std::string::npos);
}

// One line naming --headless: "no display" with the window built in, "no
// window" in a build without it.
TEST(Ivrdesk, NoDisplayWithoutHeadlessSaysSoAndExitsTwo) {
    TempHome home;
    std::string out;
    EXPECT_EQ(
        RunIvrdesk("--home " + home.Folder(), out, "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM"),
        2);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find("--headless"), std::string::npos) << out;
}

// --check-config runs the reload's checks: 0 for a set that can be applied,
// 1 naming file, line and reason; an unreadable file is named as such, not
// as a content error (as a user without the right to read it).
TEST(Ivrdesk, CheckConfigNamesEachProblemAndExitsNonZero) {
    TempHome home;
    home.Put("Config.ini", "[IVR_CONFIG]\nTopic_Count=0\n");
    home.Put("LC_IVR.ini", "[Template] \r\n0=/v/root.wav\r\n1=Recording_Message\r\n");
    std::string out;
    EXPECT_EQ(RunIvrdesk("--check-config --home " + home.Folder(), out), 0) << out;
    EXPECT_NE(out.find("the settings of " + home.Folder() + " check"), std::string::npos) << out;

    home.Put("LC_IVR.ini", "[Template] \r\n0=/v/root.wav\r\n1=Voice_Mail\r\n");
    EXPECT_EQ(RunIvrdesk("--check-config --home " + home.Folder(), out), 1) << out;
    EXPECT_NE(out.find(home.File("LC_IVR.ini") + " line 3: unknown service 'Voice_Mail'"), std::string::npos)
        << out;

    if (geteuid() != 0 || std::system("command -v setpriv >/dev/null") != 0)
        GTEST_SKIP() << "the unreadable file needs root to run the check as another user";
    home.Put("LC_IVR.ini", "[Template] \r\n0=/v/root.wav\r\n");
    chmod(home.Folder().c_str(), 0755);
    chmod(home.File("Config.ini").c_str(), 0644);
    chmod(home.File("LC_IVR.ini").c_str(), 0);
    EXPECT_EQ(RunIvrdesk("--check-config --home " + home.Folder(), out,
                         "env XDG_CONFIG_HOME=" + home.File("cfg") +
                             " setpriv --reuid=65534 --regid=65534 --clear-groups"),
              1)
        << out;
    EXPECT_NE(out.find(home.File("LC_IVR.ini") + ": Permission denied"), std::string::npos) << out;
}

// --calls names what keeps it from the log: a missing file, a folder, a
// file that is not a log, a request it cannot take, and (run as a user who
// may not read it) the permission, not the file.
TEST(Ivrdesk, CallsNamesTheRealCause) {
    TempHome home;
    home.Put("Config.ini", "[IVR_CONFIG]\n");
    struct Case {
        const char* setup; // "missing", "folder", "text", "args"
        const char* args;
        int status;
        const char* words;
    };
    const Case cases[] = {
        {"missing", "", 1, "no call log at "},
        {"folder", "", 1, "calls.db is not a file"},
        {"text", "", 1, "calls.db is not a call log"},
        {"text", "--limit -3", 2, "--limit wants a number of calls"},
        {"text", "--raw", 2, "--raw goes with --csv"},
    };
    std::string out;
    for (const Case& c : cases) {
        std::filesystem::remove_all(home.File("calls.db"));
        if (std::string(c.setup) == "folder")
            home.Put("calls.db/inside", "");
        else if (std::string(c.setup) == "text")
            home.Put("calls.db", "a note, not a database\n");
        EXPECT_EQ(RunIvrdesk("--calls --home " + home.Folder() + " " + c.args, out), c.status) << c.setup;
        EXPECT_NE(out.find(c.words), std::string::npos) << c.setup << ": " << out;
    }
    if (geteuid() != 0 || std::system("command -v setpriv >/dev/null") != 0)
        GTEST_SKIP() << "the unreadable log needs root to run --calls as another user";
    std::filesystem::remove_all(home.File("calls.db"));
    home.Put("calls.db", "");
    chmod(home.Folder().c_str(), 0755);
    chmod(home.File("calls.db").c_str(), 0600);
    EXPECT_EQ(RunIvrdesk("--calls --home " + home.Folder(), out,
                         "setpriv --reuid=65534 --regid=65534 --clear-groups"),
              1);
    EXPECT_NE(out.find("cannot read the call log " + home.File("calls.db") + ": Permission denied"),
              std::string::npos)
        << out;
}

// --check-config also runs the call log's integrity check: a damaged log is
// warned of, without failing the settings (a reload does not touch it).
TEST(Ivrdesk, CheckConfigWarnsOfADamagedCallLog) {
    TempHome home;
    home.Put("Config.ini", "[IVR_CONFIG]\nTopic_Count=0\n");
    home.Put("LC_IVR.ini", "[Template] \r\n0=/v/root.wav\r\n");
    home.Put("calls.db", std::string("SQLite format 3") + '\0' + std::string(4096, '\x5a'));
    std::string out;
    EXPECT_EQ(RunIvrdesk("--check-config --home " + home.Folder(), out), 0) << out;
    EXPECT_NE(out.find("warning: the call log " + home.File("calls.db") + " fails its integrity check"),
              std::string::npos)
        << out;
}

TEST(Ivrdesk, ExitOnOpenFailureNamesTheDeviceFolder) {
    TempHome home;
    home.Put("empty/README", "");
    const std::pair<std::string, std::string> cases[] = {
        {"missing", "(result 1): the device directory " + home.File("missing") + " does not exist"},
        {"empty", "(result 2): no card found in " + home.File("empty")}};
    for (const auto& [dir, said] : cases) {
        std::string out;
        const std::string args =
            "--headless --exit-on-open-failure --home " + home.Folder() + " --device-dir " + home.File(dir);
        EXPECT_EQ(RunIvrdesk(args, out), 1);
        EXPECT_NE(out.find("the engine did not open " + said), std::string::npos) << out;
        // The folder's settings are checked at the start, and their problems named.
        EXPECT_NE(out.find("ivrdesk: settings: " + home.File("LC_IVR.ini") + ": No such file or directory"),
                  std::string::npos)
            << out;
    }
}

// The whole text of a file written by another process, once it holds `text`.
bool WaitForText(const TempHome& home, const std::string& name, const std::string& text) {
    for (int i = 0; i < 1000; ++i) {
        if (home.Get(name).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(Ivrdesk, WaitsForCardsReloadsOnSighupAndClosesOnSigterm) {
    TempHome home;
    const std::string log = home.File("out.txt");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (!std::freopen(log.c_str(), "w", stdout) || !std::freopen((log + ".err").c_str(), "w", stderr))
            _exit(126);
        unsetenv("JOURNAL_STREAM");
        umask(022);
        execl(IVRDESK_PATH, "ivrdesk", "--headless", "--home", home.Folder().c_str(), "--device-dir",
              home.File("nodev").c_str(), nullptr);
        _exit(127);
    }
    // The signals are the main loop's once the failed open is told.
    EXPECT_TRUE(WaitForText(home, "out.txt.err", "trying again every"));
    // A second console on the folder is refused, even from another user's
    // runtime folder (root beside the service), and exits non-zero.
    std::string second;
    EXPECT_EQ(RunIvrdesk("--headless --home " + home.Folder(), second,
                         "env XDG_RUNTIME_DIR=" + home.File("other-runtime")),
              1);
    EXPECT_NE(second.find("refused: the program folder " + home.Folder() + " is taken: another console runs"),
              std::string::npos)
        << second;
    // The call log is nobody else's to read, whatever the umask of the start.
    struct stat db {};
    ASSERT_EQ(stat(home.File("calls.db").c_str(), &db), 0);
    EXPECT_EQ(db.st_mode & 0777, 0640u);
    kill(pid, SIGHUP);
    EXPECT_TRUE(WaitForText(home, "out.txt.err", "ivrdesk: reload: "));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string out = home.Get("out.txt");
    EXPECT_NE(out.find("ivrdesk: closed"), std::string::npos);
    // Lines start with the date, the time and the zone: "2026-01-31 23:59:59 +0100 ".
    const std::regex stamped(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4} ivrdesk: closed)");
    EXPECT_TRUE(std::regex_search(out, stamped)) << out;
}

TEST(Ivrdesk, LinesToTheJournalCarryThePriorityAndNoTime) {
    TempHome home;
    home.Put("err.txt", "");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (!std::freopen(home.File("err.txt").c_str(), "a", stderr))
            _exit(126);
        struct stat st {};
        fstat(fileno(stderr), &st);
        setenv("JOURNAL_STREAM", (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(), 1);
        execl(IVRDESK_PATH, "ivrdesk", "--headless", "--exit-on-open-failure", "--home",
              home.Folder().c_str(), "--device-dir", home.File("nodev").c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_NE(home.Get("err.txt").find("<3>ivrdesk: the engine did not open (result 1)"), std::string::npos)
        << home.Get("err.txt");
}

TEST(LinePrefix, JournalGetsThePriorityElseTheLocalTimeWithZone) {
    EXPECT_EQ(LinePrefix(true, LogPriority::Warning, 0), "<4>");
    EXPECT_EQ(LinePrefix(true, LogPriority::Info, 0), "<6>");
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(LinePrefix(false, LogPriority::Info, 86400 + 3661), "1970-01-02 01:01:01 +0000 ");
}

TEST(LinePrefix, JournalStreamMatchesDeviceAndInode) {
    TempHome home;
    home.Put("log", "");
    std::FILE* file = std::fopen(home.File("log").c_str(), "a");
    ASSERT_TRUE(file);
    struct stat st {};
    ASSERT_EQ(fstat(fileno(file), &st), 0);
    const std::string own = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    setenv("JOURNAL_STREAM", own.c_str(), 1);
    EXPECT_TRUE(IsJournalStream(fileno(file)));
    setenv("JOURNAL_STREAM", (own + "1").c_str(), 1);
    EXPECT_FALSE(IsJournalStream(fileno(file)));
    unsetenv("JOURNAL_STREAM");
    EXPECT_FALSE(IsJournalStream(fileno(file)));
    std::fclose(file);
}

} // namespace
} // namespace ivr::test
