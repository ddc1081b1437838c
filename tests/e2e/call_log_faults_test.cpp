// SPDX-License-Identifier: Apache-2.0
// The call log under faults, on the real programs: another program holding
// calls.db's write lock across a call's end; ivrdesk killed mid-message and
// started again; caller IDs that a spreadsheet would run as formulas; a
// new-message command that ignores SIGTERM while the console stops; a log
// of half a million calls printed in bounded memory.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

#include "csv_reader.h"
#include "installation.h"
#include "sound_files.h"

extern char** environ;

namespace e2e {
namespace {

using ivr::test::ReadCsv;

constexpr int kCaller = 1;
constexpr int kSet = 5;
constexpr int kSpeechMs = 2500;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Printed {
    int status = -1;    // wait status
    long maxRssKb = 0;  // the printer's peak resident memory
    std::string output; // its standard output (when kept)
};

// Runs `ivrdesk --calls --home HOME args...` with its output in `outPath`
// (or /dev/null) and measures its peak memory.
Printed RunPrinter(Rig& rig, const std::vector<std::string>& args, const std::string& outPath = "") {
    std::vector<std::string> argv = {E2E_DESK_PROGRAM, "--calls", "--home", rig.Home()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    for (auto& a : argv)
        argp.push_back(a.data());
    argp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = outPath.empty() ? "/dev/null" : outPath;
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    Printed printed;
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argp.data(), environ) == 0) {
        rusage usage{};
        wait4(pid, &printed.status, 0, &usage);
        printed.maxRssKb = usage.ru_maxrss;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (!outPath.empty())
        printed.output = ReadAll(outPath);
    return printed;
}

// The CSV rows of the log (header first), once `rows` data rows are there.
std::vector<std::vector<std::string>> WaitRows(Rig& rig, size_t rows) {
    std::vector<std::vector<std::string>> csv;
    for (const auto deadline = Clock::now() + 20s; csv.size() < rows + 1 && Clock::now() < deadline;) {
        csv = ReadCsv(RunPrinter(rig, {"--csv"}, rig.Folder() + "/calls.csv").output);
        if (csv.size() < rows + 1)
            std::this_thread::sleep_for(200ms);
    }
    return csv;
}

std::map<std::string, std::string> Row(const std::vector<std::vector<std::string>>& csv, size_t i) {
    std::map<std::string, std::string> row;
    for (size_t k = 0; k < csv.at(0).size(); ++k)
        row[csv[0][k]] = csv.at(i).at(k);
    return row;
}

class EndToEndCallLogFaults : public testing::Test {
  protected:
    void SetUp() override {
        speechPath = rig.Folder() + "/prompts/speech.wav";
        ASSERT_TRUE(WritePcm8k(speechPath, Sweep(300, 3400, kSpeechMs)));
    }
    void AddConfig(const std::string& lines) {
        std::ofstream(rig.Home() + "Config.ini", std::ios::app) << "\n" << lines << "\n";
    }
    // Leaves a whole message and hangs up; the message's path.
    std::string LeaveMessage(int ch, const std::string& number) {
        const std::string message = StartRecording(rig, ch, number, "ch" + std::to_string(ch));
        EXPECT_TRUE(rig.Ok("say " + std::to_string(ch) + " " + speechPath));
        std::this_thread::sleep_for(std::chrono::milliseconds(kSpeechMs + 300)); // pacing: spoken whole
        const size_t from = rig.DeskLog().Size();
        rig.Press(ch, "#");
        EXPECT_TRUE(rig.WaitPromptEnd(ch, "vm_end", from)) << rig.Report();
        const size_t events = rig.Events().Size();
        EXPECT_TRUE(rig.Ok("hangup " + std::to_string(ch)));
        EXPECT_TRUE(rig.WaitEvent("released", ch, events)) << rig.Report();
        return message;
    }
    Rig rig;
    std::string speechPath;
};

// An open sqlite3 shell holds the write lock while a call ends: the console
// says the row waits, writes it once the lock is gone and says it was late.
TEST_F(EndToEndCallLogFaults, ARowWaitsForAWriteLockHeldAcrossTheCallsEnd) {
    Install(rig);
    ASSERT_TRUE(rig.Start({"OOOOXXXX"}));
    sqlite3* shell = nullptr;
    ASSERT_EQ(sqlite3_open((rig.Home() + "calls.db").c_str(), &shell), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(shell, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const size_t from = rig.DeskLog().Size();
    ASSERT_TRUE(rig.Call(kCaller, kListedCaller, "caller"));
    ASSERT_TRUE(rig.WaitPromptEnd(kCaller, "root", from)) << rig.Report();
    const size_t events = rig.Events().Size();
    ASSERT_TRUE(rig.Ok("hangup 1"));
    ASSERT_TRUE(rig.WaitEvent("released", kCaller, events)) << rig.Report();
    EXPECT_TRUE(rig.Desk().Errors().WaitForText("waits: database is locked", 0, 20s)) << rig.Report();
    sqlite3_exec(shell, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(shell);
    const auto csv = WaitRows(rig, 1);
    ASSERT_EQ(csv.size(), 2u) << rig.Report();
    EXPECT_EQ(Row(csv, 1)["caller_number"], kListedCaller);
    EXPECT_TRUE(rig.Desk().Errors().WaitForText("1 calls written late", 0, 10s)) << rig.Report();
}

// SIGKILL of ivrdesk mid-message, then a start: the message gets a row
// ending "console stopped", counts as new (message waiting on the set) and
// its header covers the whole recording.
TEST_F(EndToEndCallLogFaults, AMessageCutByAKillIsLoggedOnTheNextStart) {
    Install(rig, {kSet});
    ASSERT_TRUE(rig.Start({"OOOOSSSS"}));
    const std::string message = StartRecording(rig, kCaller, kListedCaller, "caller");
    ASSERT_FALSE(message.empty());
    ASSERT_TRUE(rig.Ok("say 1 " + speechPath));
    std::this_thread::sleep_for(std::chrono::milliseconds(kSpeechMs)); // pacing: the caller speaks
    ASSERT_EQ(kill(rig.Desk().Pid(), SIGKILL), 0);
    rig.Desk().Stop();
    const auto size = std::filesystem::file_size(message);
    rig.Send("hangup 1"); // the line may have dropped the call with the console

    const size_t events = rig.Events().Size();
    ASSERT_TRUE(rig.StartDesk()) << rig.Report();
    const auto mwi = rig.WaitEvent("mwi", kSet, events, 20s);
    ASSERT_TRUE(mwi) << rig.Report();
    EXPECT_EQ(rig.Events().At(*mwi).text, "mwi 5 on");
    const auto csv = WaitRows(rig, 1);
    ASSERT_EQ(csv.size(), 2u) << rig.Report();
    auto row = Row(csv, 1);
    EXPECT_EQ(row["voice_mail_file"], message);
    EXPECT_EQ(row["ending"], "console stopped");
    EXPECT_EQ(row["caller_number"], kListedCaller);
    EXPECT_EQ(row["voice_mail_state"], "new");
    const auto info = Inspect(message);
    ASSERT_TRUE(info) << message;
    EXPECT_EQ(info->frames, static_cast<int64_t>((size - 60) / 256 * 505));
}

// Caller IDs made to be spreadsheet formulas: Python's csv module reads the
// printed CSV back and no cell starts with a formula character; --raw gives
// the bytes as stored.
TEST_F(EndToEndCallLogFaults, CallerIdsNeverLeaveAsFormulas) {
    Install(rig);
    ASSERT_TRUE(rig.Start({"OOOOXXXX"}));
    const std::pair<int, std::string> callers[] = {{1, "+15551234 =HYPERLINK(\"http://x\",\"y\")"},
                                                   {2, "5551234 @SUM(A1) -2+3"}};
    for (const auto& [ch, ring] : callers) {
        const size_t events = rig.Events().Size();
        ASSERT_TRUE(rig.Ok("ring " + std::to_string(ch) + " " + ring + " callerid=fsk"));
        ASSERT_TRUE(rig.WaitEvent("answered", ch, events, 20s)) << rig.Report();
        ASSERT_TRUE(rig.Ok("hangup " + std::to_string(ch)));
        ASSERT_TRUE(rig.WaitEvent("released", ch, events)) << rig.Report();
    }
    ASSERT_EQ(WaitRows(rig, 2).size(), 3u) << rig.Report();
    const std::string csvPath = rig.Folder() + "/calls.csv";
    ASSERT_EQ(RunPrinter(rig, {"--csv"}, csvPath).status, 0);
    const std::string script = rig.Folder() + "/check.py";
    std::ofstream(script)
        << "import csv, json, sys\n"
           "rows = list(csv.reader(open(sys.argv[1], newline='')))\n"
           "bad = [c for r in rows for c in r if c[:1] in ('=', '+', '-', '@', '\\t', '\\r')]\n"
           "names = sorted(r[3] for r in rows[1:])\n"
           "print(json.dumps([len(rows), bad, names]))\n"
           "sys.exit(1 if bad or len(rows) != 3 else 0)\n";
    const std::string verdict = rig.Folder() + "/verdict.txt";
    const int status = std::system(("python3 " + script + " " + csvPath + " > " + verdict).c_str());
    EXPECT_EQ(status, 0) << ReadAll(verdict);
    EXPECT_EQ(ReadAll(verdict),
              "[3, [], [\"'=HYPERLINK(\\\"http://x\\\",\\\"y\\\")\", \"'@SUM(A1) -2+3\"]]\n");
    const auto raw = ReadCsv(RunPrinter(rig, {"--csv", "--raw"}, csvPath).output);
    ASSERT_EQ(raw.size(), 3u);
    EXPECT_EQ(raw[1][2], "+15551234");
    EXPECT_EQ(raw[1][3], "=HYPERLINK(\"http://x\",\"y\")");
}

// The console stops (SIGTERM, as systemctl stop) while a new-message command
// runs that ignores SIGTERM and has started a child: the console ends by
// itself, and the command's child is gone with it.
TEST_F(EndToEndCallLogFaults, AStoppingConsoleEndsAStubbornCommandAndItsChild) {
    Install(rig);
    const std::string command = rig.Home() + "stubborn.sh";
    std::ofstream(command) << "#!/bin/sh\ntrap '' TERM\nsleep 1000 &\necho $! > \"$0.child\"\nwait; wait\n";
    chmod(command.c_str(), 0755);
    AddConfig("New_Message_Command=" + command);
    ASSERT_TRUE(rig.Start({"OOOOXXXX"}));
    ASSERT_FALSE(LeaveMessage(kCaller, kListedCaller).empty());
    std::string child;
    for (const auto deadline = Clock::now() + 20s; child.empty() && Clock::now() < deadline;) {
        child = ReadAll(command + ".child");
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(child.empty()) << rig.Report();
    const pid_t pid = std::stoi(child);
    ASSERT_EQ(kill(pid, 0), 0);
    // SIGTERM; the console's own stop ends the command long before this grace.
    const int status = rig.Desk().Stop(20s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << rig.Report();
    bool gone = false;
    for (const auto deadline = Clock::now() + 10s; !gone && Clock::now() < deadline;) {
        gone = kill(pid, 0) != 0;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(gone) << "the command's child outlived the console";
    EXPECT_TRUE(rig.Desk().Errors().WaitForText("was stopped: the console stops", 0, 0ms)) << rig.Report();
}

// Half a million calls: --calls streams them, CSV and table alike, in a
// bounded amount of memory.
TEST_F(EndToEndCallLogFaults, ALargeLogPrintsInBoundedMemory) {
    constexpr long kRssLimitKb = 64 * 1024;
    constexpr int kCalls = 500000;
    Install(rig);
    {
        std::string error;
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((rig.Home() + "calls.db").c_str(), &db), SQLITE_OK);
        // The current layout, as the console makes it, filled in one statement.
        const std::string fill =
            "CREATE TABLE calls(id INTEGER PRIMARY KEY, line INTEGER NOT NULL, caller_number BLOB NOT NULL,"
            " caller_name BLOB NOT NULL, ring_utc_ms INTEGER NOT NULL, answer_utc_ms INTEGER NOT NULL,"
            " end_utc_ms INTEGER NOT NULL, duration_ms INTEGER NOT NULL, menu_path TEXT NOT NULL,"
            " services TEXT NOT NULL, voice_mail_file TEXT NOT NULL, quiz_score TEXT NOT NULL,"
            " extension TEXT NOT NULL, bridged_ms INTEGER NOT NULL, ending TEXT NOT NULL);"
            "CREATE TABLE messages(path TEXT PRIMARY KEY, call_id INTEGER NOT NULL, is_new INTEGER NOT NULL,"
            " missing INTEGER NOT NULL DEFAULT 0);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(kCalls) +
            ") INSERT INTO calls SELECT i, 1 + i % 4, '555' || i, 'Caller number ' || i,"
            " 1798632000000 + i * 1000, 1798632000000 + i * 1000 + 4000, 1798632000000 + i * 1000 + 60000,"
            " 56000, '0 3 0', 'Recording_Message', i || '.wav', '', '21', 0, 'caller hung up' FROM n;"
            "PRAGMA user_version = 2;";
        ASSERT_EQ(sqlite3_exec(db, fill.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    const std::vector<std::vector<std::string>> requests = {{"--csv"}, {"--limit", "0"}, {}};
    for (const auto& args : requests) {
        const Printed printed = RunPrinter(rig, args);
        EXPECT_EQ(printed.status, 0);
        EXPECT_LT(printed.maxRssKb, kRssLimitKb) << testing::PrintToString(args);
        std::printf("call log: --calls %s on %d calls: %ld kB peak memory\n",
                    testing::PrintToString(args).c_str(), kCalls, printed.maxRssKb);
    }
    const std::string table = RunPrinter(rig, {"--limit", "3"}, rig.Folder() + "/table.txt").output;
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 4) << table;
    EXPECT_NE(table.find("555" + std::to_string(kCalls)), std::string::npos) << table;
}

} // namespace
} // namespace e2e
