// SPDX-License-Identifier: Apache-2.0
// The call log on the real programs: a call that walks the menu, leaves a
// voice mail, takes the quiz and is transferred makes one row that
// `ivrdesk --calls --csv` prints back field for field; the message lights the
// extension's set and runs the new-message command with the caller's texts as
// plain arguments; a damaged calls.db is kept aside and calls go on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "csv_reader.h"
#include "installation.h"

namespace e2e {
namespace {

using ivr::test::ReadCsv;

constexpr int kCaller = 1;
constexpr int kSet = 5;
// Printable, as a caller-ID name is, and full of what a shell would act on.
constexpr const char* kHostileName = "Pat;$(touch pwned)'x'`id`";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs `ivrdesk --calls` with `args` on the rig's program folder; its output.
std::string PrintCalls(Rig& rig, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {E2E_DESK_PROGRAM, "--calls", "--home", rig.Home()};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess printer(ChildProcess::Launch{argv, {}});
    const auto deadline = Clock::now() + 10s;
    while (printer.Running() && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    printer.Stop();
    std::string text;
    for (const auto& line : printer.Output().Lines())
        text += line.text + "\n";
    return text;
}

class EndToEndCallLog : public testing::Test {
  protected:
    // The standard installation with one quiz topic and a new-message command.
    void InstallWithCommand() {
        Install(rig, {kSet});
        std::string config = ReadAll(rig.Home() + "Config.ini");
        config.replace(config.find("Topic_Count=3"), 13, "Topic_Count=1");
        const std::string command = rig.Home() + "notify.sh";
        std::ofstream(command) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.out\"\n";
        chmod(command.c_str(), 0755);
        std::ofstream(rig.Home() + "Config.ini") << config << "\nNew_Message_Command=" << command << "\n";
    }
    void Step(const std::string& keys, const std::string& promptName) {
        const size_t from = rig.DeskLog().Size();
        rig.Press(kCaller, keys);
        ASSERT_TRUE(rig.WaitPromptEnd(kCaller, promptName, from)) << keys << "\n" << rig.Report();
    }
    Rig rig;
};

TEST_F(EndToEndCallLog, AWholeCallIsOneRowAndItsMessageIsAnnounced) {
    InstallWithCommand();
    ASSERT_TRUE(rig.Start({"OOOOSSSS"}));
    size_t from = rig.DeskLog().Size();
    const size_t events = rig.Events().Size();
    ASSERT_TRUE(rig.Ok("ring 1 " + std::string(kListedCaller) + " " + kHostileName + " callerid=fsk"));
    ASSERT_TRUE(rig.WaitEvent("answered", kCaller, events, 20s)) << rig.Report();
    ASSERT_TRUE(rig.WaitPromptEnd(kCaller, "root", from)) << rig.Report();

    ASSERT_NO_FATAL_FAILURE(Step("1", "n1"));
    ASSERT_NO_FATAL_FAILURE(Step("*", "root"));
    ASSERT_NO_FATAL_FAILURE(Step("3", "vm_start"));
    from = rig.DeskLog().Size();
    rig.Press(kCaller, "9");
    ASSERT_TRUE(rig.WaitDesk(kCaller, "recording start", from)) << rig.Report();
    ASSERT_TRUE(rig.Ok("say 1 " + rig.P("caller_talk").path));
    // Pacing: the message is spoken whole before the key that ends it.
    std::this_thread::sleep_for(std::chrono::milliseconds(rig.P("caller_talk").ms + 300));
    ASSERT_NO_FATAL_FAILURE(Step("#", "vm_end"));
    ASSERT_NO_FATAL_FAILURE(Step("*", "root"));
    ASSERT_NO_FATAL_FAILURE(Step("2", "q1"));
    ASSERT_NO_FATAL_FAILURE(Step("1", "good"));
    ASSERT_TRUE(rig.WaitPromptEnd(kCaller, "root", rig.DeskLog().Size())) << rig.Report();

    from = rig.DeskLog().Size();
    rig.Press(kCaller, "4");
    ASSERT_TRUE(rig.WaitPromptEnd(kCaller, "switch", from)) << rig.Report();
    size_t setEvents = rig.Events().Size();
    rig.Press(kCaller, kExtension);
    ASSERT_TRUE(rig.WaitEvent("ringing", kSet, setEvents)) << rig.Report();
    ASSERT_TRUE(rig.Ok("lift 5"));
    ASSERT_TRUE(rig.WaitDesk(kSet, "handset Offhook", from)) << rig.Report();
    std::this_thread::sleep_for(1500ms); // pacing: the bridged time
    from = rig.DeskLog().Size();
    ASSERT_TRUE(rig.Ok("hook 5"));
    ASSERT_TRUE(rig.WaitPromptEnd(kCaller, "root", from)) << rig.Report();
    setEvents = rig.Events().Size();
    ASSERT_TRUE(rig.Ok("hangup 1"));
    ASSERT_TRUE(rig.WaitEvent("released", kCaller, setEvents)) << rig.Report();

    // The row is written once the console has seen the caller go.
    std::vector<std::vector<std::string>> rows;
    for (const auto deadline = Clock::now() + 15s; rows.size() < 2 && Clock::now() < deadline;) {
        rows = ReadCsv(PrintCalls(rig, {"--csv", "--line", "1"}));
        if (rows.size() < 2)
            std::this_thread::sleep_for(200ms);
    }
    ASSERT_EQ(rows.size(), 2u) << rig.Report();
    ASSERT_EQ(rows[0].size(), 16u);
    std::map<std::string, std::string> row;
    for (size_t i = 0; i < rows[0].size(); ++i)
        row[rows[0][i]] = rows[1].at(i);
    EXPECT_EQ(row["line"], "1");
    EXPECT_EQ(row["caller_number"], kListedCaller);
    EXPECT_EQ(row["caller_name"], kHostileName);
    EXPECT_EQ(row["menu_path"], "0 1 0 3 0 2 0 4 0");
    EXPECT_EQ(row["services"], "Recording_Message English_Training Switches_Over");
    EXPECT_EQ(row["quiz_score"], "1/1");
    EXPECT_EQ(row["extension"], kExtension);
    EXPECT_GE(std::stoi(row["bridged_s"]), 1);
    EXPECT_GE(std::stoi(row["duration_s"]), 10);
    EXPECT_EQ(row["ending"], "caller hung up");
    EXPECT_EQ(row["voice_mail_state"], "new");
    EXPECT_LT(row["ring_utc"], row["answer_utc"]);
    EXPECT_LT(row["answer_utc"], row["end_utc"]);
    const std::string message = row["voice_mail_file"];
    EXPECT_TRUE(std::filesystem::exists(message)) << message;

    // The extension's set shows message waiting; the command got its arguments.
    const auto mwi = rig.WaitEvent("mwi", kSet, 0);
    ASSERT_TRUE(mwi) << rig.Report();
    EXPECT_EQ(rig.Events().At(*mwi).text, "mwi 5 on");
    std::string args;
    for (const auto deadline = Clock::now() + 10s; args.empty() && Clock::now() < deadline;) {
        args = ReadAll(rig.Home() + "notify.sh.out");
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(args, message + "\n" + kListedCaller + "\n" + row["end_utc"] + "\n");
    EXPECT_FALSE(std::filesystem::exists(rig.Home() + "pwned"));

    const std::string table = PrintCalls(rig, {"--since", row["answer_utc"].substr(0, 10)});
    EXPECT_NE(table.find("Time (UTC)"), std::string::npos) << table;
    EXPECT_NE(table.find(kHostileName), std::string::npos) << table;
    EXPECT_EQ(ReadCsv(PrintCalls(rig, {"--csv", "--line", "2"})).size(), 1u); // the header alone
}

TEST_F(EndToEndCallLog, ADamagedLogIsKeptAsideAndCallsGoOn) {
    Install(rig);
    std::ofstream(rig.Home() + "calls.db") << "not a database\n";
    ASSERT_TRUE(rig.Start({"OOOOOOOO"}));
    const size_t from = rig.DeskLog().Size();
    ASSERT_TRUE(rig.Call(kCaller, kListedCaller, "caller"));
    ASSERT_TRUE(rig.WaitPromptEnd(kCaller, "root", from)) << rig.Report();
    EXPECT_TRUE(rig.Desk().Errors().WaitForText("is not a call log", 0, 5s)) << rig.Report();
    int aside = 0;
    for (const auto& e : std::filesystem::directory_iterator(rig.Home()))
        if (e.path().filename().string().starts_with("calls.db.unreadable-")) {
            ++aside;
            EXPECT_EQ(ReadAll(e.path().string()), "not a database\n");
        }
    EXPECT_EQ(aside, 1);
    const size_t events = rig.Events().Size();
    ASSERT_TRUE(rig.Ok("hangup 1"));
    ASSERT_TRUE(rig.WaitEvent("released", kCaller, events));
}

} // namespace
} // namespace e2e
