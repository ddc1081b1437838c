// SPDX-License-Identifier: Apache-2.0
// Guarded nodes: the caller number must be in the user-ID file.
#include "standard_setup.h"

namespace ivr::test {
namespace {

constexpr const char* kGuardedRoot = "[Template] \r\n0=/v/root.wav@\r\n1=/v/one.wav\r\n";
constexpr const char* kGuardedNodes = "[Template] \r\n0=/v/root.wav\r\n1=/v/one.wav\r\n12=/v/twelve.wav@\r\n"
                                      "3=Recording_Message@\r\n";

class CallerCheck : public ServiceFixture {
  protected:
    void Start(const std::string& tree, const std::string& ids) {
        Trees(tree);
        home_.Put("ids.txt", ids);
        Config("Authentica_File", home_.File("ids.txt"));
        StartConsole();
    }
    // An unlisted caller keys its way to the guarded node 12 of kGuardedNodes.
    void RefusedAtGrandchild() {
        Start(kGuardedNodes, "1001\n");
        Call(0, "2002");
        Key(0, '1');
        Key(0, '2');
    }
};

TEST_F(CallerCheck, RootGuardLetsListedCallerIn) {
    Start(kGuardedRoot, "1001\n1234\n");
    Call(0, "1234");
    EXPECT_EQ(LastLoaded(0), "/v/root.wav");
    Key(0, '1');
    EXPECT_EQ(LastLoaded(0), "/v/one.wav");
}

TEST_F(CallerCheck, RootGuardRefusesOthersAgainAndAgain) {
    Start(kGuardedRoot, "1001\n");
    Call(0, "999");
    EXPECT_EQ(LastLoaded(0), "/v/fail.wav");
    Key(0, '1');
    EXPECT_EQ(Position(0), "");
    EndPrompt(0, 40);
    Key(0, '1'); // also during the pause
    EXPECT_EQ(Position(0), "");
    EndPrompt(0, 41);
    EXPECT_EQ(engine_.Audio(0).Loaded(), (std::vector<std::string>{"/v/fail.wav", "/v/fail.wav"}));
    Key(0, '*'); // repeats the check, which fails again
    EXPECT_EQ(LastLoaded(0), "/v/fail.wav");
    EXPECT_EQ(engine_.Audio(0).Loaded().size(), 3u);
}

// A Config.ini emptied on disk leaves no refusal sound: the error prompt of
// the settings in use is played, never silence.
TEST_F(CallerCheck, WithoutARefusalSoundTheErrorPromptIsPlayed) {
    Start(kGuardedRoot, "1001\n");
    home_.Put("Config.ini", "");
    Call(0, "999");
    EXPECT_EQ(LastLoaded(0), "/v/error.wav");
}

TEST_F(CallerCheck, GuardedVoiceMailNode) {
    Start(kGuardedNodes, "1001\n");
    Call(0, "1001");
    Key(0, '3');
    EXPECT_EQ(State(0), CallState::VoiceMail);
}

TEST_F(CallerCheck, GuardedVoiceMailNodeRefusesAndReturnsToRoot) {
    Start(kGuardedNodes, "1001\n");
    Call(0, "2002");
    Key(0, '3');
    EXPECT_EQ(LastLoaded(0), "/v/fail.wav");
    EXPECT_EQ(State(0), CallState::Menu);
    EXPECT_EQ(Position(0), "");
    EndPrompt(0); // plays once; its end is handled at once
    EXPECT_EQ(LastLoaded(0), "/v/root.wav");
    EXPECT_EQ(Position(0), "");
    EXPECT_FALSE(Calls().Inspect(0, [](const ChannelCall& c) { return c.checkFailed; }));
}

TEST_F(CallerCheck, GuardedGrandchildReturnsToParent) {
    RefusedAtGrandchild();
    EXPECT_EQ(LastLoaded(0), "/v/fail.wav");
    EXPECT_EQ(Position(0), "1");
    EndPrompt(0);
    EXPECT_EQ(LastLoaded(0), "/v/one.wav");
    EXPECT_EQ(Position(0), "1");
}

TEST_F(CallerCheck, StarDuringFailureSoundGoesToParentAtOnce) {
    RefusedAtGrandchild();
    Key(0, '*');
    EXPECT_EQ(LastLoaded(0), "/v/one.wav");
    EXPECT_EQ(Position(0), "1");
}

// Callers the user-ID file does not let in at the guarded voice-mail node.
struct Refused {
    const char* name;
    const char* ids; // the user-ID file
    const char* number;
};

constexpr Refused kRefused[] = {
    {"IdsMatchWhole", "1234\n", "01234"},
    {"EmptyCallerNumberNeverPasses", "1001\n\n", ""},
};

class CallerCheckRefuses : public CallerCheck, public testing::WithParamInterface<Refused> {};

TEST_P(CallerCheckRefuses, PlaysTheFailureSound) {
    Start(kGuardedNodes, GetParam().ids);
    Call(0, GetParam().number);
    Key(0, '3');
    EXPECT_EQ(LastLoaded(0), "/v/fail.wav");
}

INSTANTIATE_TEST_SUITE_P(CallerCheck, CallerCheckRefuses, testing::ValuesIn(kRefused),
                         [](const testing::TestParamInfo<Refused>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(CallerCheck, MissingIdFileRefusesAll) {
    Trees(kGuardedNodes);
    Config("Authentica_File", home_.File("missing.txt"));
    StartConsole();
    Call(0, "1001");
    Key(0, '3');
    EXPECT_EQ(LastLoaded(0), "/v/fail.wav");
}

} // namespace
} // namespace ivr::test
