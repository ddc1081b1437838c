// The settings hand-over of SIGHUP: trees, topics, user IDs and extension
// numbers read afresh; a part that cannot be read keeps what is in use; the
// call in progress keeps the tree it started with.
#include <filesystem>

#include "settings_reload.h"
#include "standard_setup.h"

namespace ivr::test {
namespace {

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
    Trees("[Template] \r\n0=/v/new_root.wav\r\n1=/v/new_one.wav\r\n");

    const ReloadReport report = Run();
    EXPECT_TRUE(report.ok);
    EXPECT_TRUE(Says(report, home_.File("LC_IVR.ini") + ": new service trees for port 1, 2"))
        << report.lines[0];

    EndPrompt(0);
    Key(0, '1');
    EXPECT_EQ(LastLoaded(0), "/v/one.wav");
    Call(1, "100");
    EXPECT_EQ(LastLoaded(1), "/v/new_root.wav");
    Hangup(0);
    Call(0, "100");
    EXPECT_EQ(LastLoaded(0), "/v/new_root.wav");
}

TEST_F(Reload, UnreadablePartsKeepWhatIsInUse) {
    Config("Authentica_File", home_.File("users.txt"));
    home_.Put("users.txt", "5551234\n");
    StartConsole();
    std::filesystem::remove(home_.File("LC_IVR.ini"));
    std::filesystem::remove(home_.File("users.txt"));

    const ReloadReport report = Run();
    EXPECT_FALSE(report.ok);
    EXPECT_TRUE(Says(report, home_.File("LC_IVR.ini") +
                                 ": No such file or directory; the service trees in use are kept"));
    EXPECT_TRUE(Says(report, home_.File("users.txt") + ": No such file or directory (Config.ini [IVR_CONFIG] "
                                                       "Authentica_File); the user IDs in use are kept"));
    EXPECT_EQ(*Calls().UserIds(), std::vector<std::string>{"5551234"});
    Call(0, "100");
    EXPECT_EQ(LastLoaded(0), "/v/root.wav");
}

TEST_F(Reload, TopicsUserIdsAndExtensionsAreReplaced) {
    Config("Authentica_File", home_.File("users.txt"));
    home_.Put("users.txt", "5551234\n");
    StartConsole();
    Config("Topic_Count", "2");
    Config("Topic_1", "1/v/q1.wav");
    Config("Topic_2", "2/v/q2.wav");
    home_.Put("users.txt", "5551234\n5550001\n");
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

TEST_F(Reload, TopicListCutShortIsAPartialReload) {
    StartConsole();
    Config("Topic_Count", "3");
    Config("Topic_1", "1/v/q1.wav");
    const ReloadReport report = Run();
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(Calls().Topics()->size(), 1u);
    ASSERT_FALSE(messages_.Details().empty());
    EXPECT_NE(messages_.Details().back().find("[IVR_CONFIG] Topic_2 is empty while Topic_Count is 3"),
              std::string::npos);
}

} // namespace
} // namespace ivr::test
