// SPDX-License-Identifier: Apache-2.0
// The settings hand-over of SIGHUP: trees, topics, user IDs and extension
// numbers read afresh, all or nothing: a set with a problem is named and
// leaves everything in use; the call in progress keeps the tree it started with.
#include <filesystem>

#include "settings_reload.h"
#include "standard_setup.h"

namespace ivr::test {
namespace {

// Starts a console on a known set of files, edits those files on disk, runs a reload and then
// checks both the report and what the console really uses. Run() performs the reload and returns
// its ReloadReport; Says() searches the report's lines for a piece of text, so a test need not
// know their order. What is in use shows in the wave loaded last, the topics, the user IDs and a
// channel's extension. Edits meant as new settings come after StartConsole(), because the files
// present at the start give the state the reload is measured against.
class Reload : public ServiceFixture {
  protected:
    ReloadReport Run() { return ReloadSettings(*console_, messages_); }
    static bool Says(const ReloadReport& report, const std::string& text) {
        for (const std::string& line : report.lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(Reload, NewTreeReachesNewCallsAndTheCallInProgressKeepsItsOwn) {
    StartConsole();
    Call(0, "100");
    ASSERT_EQ(LastLoaded(0), "/v/root.wav");
    // Key 1 has a different wave here than in the tree loaded at the start, so pressing it later
    // tells which tree a call is using. The blank after the section header must be tolerated.
    Trees("[Template] \r\n0=/v/new_root.wav\r\n1=/v/new_one.wav\r\n");

    const ReloadReport report = Run();
    EXPECT_TRUE(report.ok);
    // The report counts ports from 1, so channels 0 and 1 appear as port 1 and 2.
    EXPECT_TRUE(Says(report, home_.File("LC_IVR.ini") + ": new service trees for port 1, 2"))
        << report.lines[0];

    EndPrompt(0);
    Key(0, '1');
    EXPECT_EQ(LastLoaded(0), "/v/one.wav");
    Call(1, "100");
    EXPECT_EQ(LastLoaded(1), "/v/new_root.wav");
    // Hanging up ends the call that held the old tree; the next call on the same channel takes the
    // new one.
    Hangup(0);
    Call(0, "100");
    EXPECT_EQ(LastLoaded(0), "/v/new_root.wav");
}

TEST_F(Reload, UnreadableFilesKeepEverythingInUse) {
    Config("Authentica_File", home_.File("users.txt"));
    home_.Put("users.txt", "5551234\n");
    StartConsole();
    // Two files vanish after the start while a valid topic is added, so one reload meets two
    // faults and one good change.
    std::filesystem::remove(home_.File("LC_IVR.ini"));
    std::filesystem::remove(home_.File("users.txt"));
    Config("Topic_Count", "1");
    Config("Topic_1", "1/v/q1.wav");

    const ReloadReport report = Run();
    EXPECT_FALSE(report.ok);
    // Both missing files must be named in the same report; stopping at the first fault would fail
    // the second check.
    EXPECT_TRUE(Says(report, home_.File("LC_IVR.ini") + ": No such file or directory"));
    EXPECT_TRUE(
        Says(report, home_.File("users.txt") + ": No such file or directory (named by Authentica_File)"));
    EXPECT_EQ(*Calls().UserIds(), std::vector<std::string>{"5551234"});
    EXPECT_TRUE(Calls().Topics()->empty()) << "the good part is not applied either";
    Call(0, "100");
    EXPECT_EQ(LastLoaded(0), "/v/root.wav");
}

// Each fault of a settings file refuses the whole reload and is named by
// file, line and reason; the trees, topics and user IDs in use stay.
struct BadSettings {
    // Used as the suffix of the test's name, so it must be unique and hold just letters, digits or
    // underscores.
    const char* name;
    const char* file; // "Config.ini" or "LC_IVR.ini"
    const char* text; // appended to the file's good text
    const char* said; // after "FILE"
};

// googletest finds this by argument-dependent lookup and prints the case's name in failures
// instead of the struct's raw bytes.
void PrintTo(const BadSettings& bad, std::ostream* out) {
    *out << bad.name;
}

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class ReloadRefusal : public Reload, public testing::WithParamInterface<BadSettings> {};

TEST_P(ReloadRefusal, NamesTheLineAndKeepsTheSettingsInUse) {
    StartConsole();
    const BadSettings& bad = GetParam();
    // This valid topic is a change the reload could apply, which gives the check for empty topics
    // its meaning. It must be written before the bad text is appended, as the expected line
    // numbers count these entries too.
    Config("Topic_Count", "1");
    Config("Topic_1", "1/v/q1.wav");
    home_.Put(bad.file, home_.Get(bad.file) + bad.text);

    const ReloadReport report = Run();
    EXPECT_FALSE(report.ok);
    EXPECT_TRUE(Says(report, home_.File(bad.file) + bad.said))
        << (report.lines.empty() ? "" : report.lines[0]);
    EXPECT_TRUE(Calls().Topics()->empty());
    Call(0, "100");
    EXPECT_EQ(LastLoaded(0), "/v/root.wav");
}

const BadSettings kBadSettings[] = {
    {"CountNotANumber", "Config.ini", "Topic_Count=abc\n",
     " line 11: Topic_Count 'abc' is not a whole number"},
    {"BrokenHeader", "Config.ini", "[IVR_CONFIG\n", " line 11: section header without ']'"},
    {"RandomBytes", "Config.ini", "\x9a\x01\xff=\x02\n", " line 11: not a text line (byte 0x01)"},
    {"LineWithoutEquals", "LC_IVR.ini", "7 /v/seven.wav\r\n",
     " line 9: neither a section header nor a key=value entry"},
    {"UnknownService", "LC_IVR.ini", "6=Voice_Mail\r\n", " line 9: unknown service 'Voice_Mail'"},
    {"NotATreeKey", "LC_IVR.ini", "60=/v/x.wav\r\n", " line 9: '60' is not a tree key"},
    {"RepeatedKey", "LC_IVR.ini", "1=/v/again.wav\r\n", " line 9: key 1 again (line 3)"},
    {"UnknownSection", "LC_IVR.ini", "[FXO999]\r\n", " line 9: unknown section [FXO999]"},
    {"IndentedHeader", "LC_IVR.ini", "  [FXO2]\r\n", " line 9: a section header starts the line"},
    {"TabInHeader", "LC_IVR.ini", "[FXO2\t]\r\n", " line 9: unknown section [FXO2\t]"},
};
INSTANTIATE_TEST_SUITE_P(Files, ReloadRefusal, testing::ValuesIn(kBadSettings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Reload, TopicsUserIdsAndExtensionsAreReplaced) {
    Config("Authentica_File", home_.File("users.txt"));
    home_.Put("users.txt", "5551234\n");
    StartConsole();
    Config("Topic_Count", "2");
    Config("Topic_1", "1/v/q1.wav");
    Config("Topic_2", "2/v/q2.wav");
    home_.Put("users.txt", "5551234\n5550001\n");
    // Fxs3 counts from 1 and belongs to channel 2, hence View(2) and "port 3" below.
    home_.Put("profile/ivrdesk.ini", "[FXS_TEL]\nFxs3=200\n");

    const ReloadReport report = Run();
    EXPECT_TRUE(report.ok);
    EXPECT_EQ(Calls().Topics()->size(), 2u);
    EXPECT_EQ(Calls().UserIds()->size(), 2u);
    EXPECT_EQ(View(2).extension, "200");
    EXPECT_TRUE(Says(report, "2 quiz topics (were 0)"));
    EXPECT_TRUE(Says(report, home_.File("users.txt") + ": 2 user IDs"));
    EXPECT_TRUE(Says(report, "new extension numbers for port 3"));
    EXPECT_TRUE(Says(report, "service trees unchanged"));
}

TEST_F(Reload, TopicListCutShortIsRefused) {
    StartConsole();
    Config("Topic_Count", "3");
    // Entries 2 and 3 are both absent; the report must name the first gap, Topic_2, and the good
    // Topic_1 must not be applied alone.
    Config("Topic_1", "1/v/q1.wav");
    const ReloadReport report = Run();
    EXPECT_FALSE(report.ok);
    EXPECT_TRUE(Calls().Topics()->empty());
    EXPECT_TRUE(Says(
        report, home_.File("Config.ini") +
                    ": Topic_2 is empty or has no wave path after its answer key, while Topic_Count is 3"));
}

} // namespace
} // namespace ivr::test
