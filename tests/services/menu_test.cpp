// SPDX-License-Identifier: Apache-2.0
// Walking the service tree with the keys.
#include "config_handover.h"
#include "standard_setup.h"

namespace ivr::test {
namespace {

class Menu : public ServiceFixture {
  protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        StartConsole();
        Call(0, "100");
    }
};

// Keys pressed one at a time after the call's root prompt: the prompts the
// call loads, from the root prompt on, and where it ends in the tree.
struct KeyWalk {
    const char* name;
    const char* keys;
    std::vector<std::string> prompts;
    const char* position;
};

const KeyWalk kKeyWalks[] = {
    {"ChildKeyMoves", "1", {"/v/root.wav", "/v/one.wav"}, "1"},
    {"StarGoesUp", "1*", {"/v/root.wav", "/v/one.wav", "/v/root.wav"}, ""},
    {"StarAtRootReplaysRoot", "*", {"/v/root.wav", "/v/root.wav"}, ""},
    {"HashIsAKeyThatLeadsNowhere", "1#", {"/v/root.wav", "/v/one.wav", "/v/error.wav"}, "1"},
    {"StarAfterErrorReplaysCurrentNode",
     "17*",
     {"/v/root.wav", "/v/one.wav", "/v/error.wav", "/v/one.wav"},
     "1"},
    {"KeyAfterErrorIsTriedAsChild",
     "172",
     {"/v/root.wav", "/v/one.wav", "/v/error.wav", "/v/twelve.wav"},
     "12"},
};

class MenuKeys : public Menu, public testing::WithParamInterface<KeyWalk> {};

TEST_P(MenuKeys, LoadPromptsAndEndAt) {
    const KeyWalk& walk = GetParam();
    for (const char* k = walk.keys; *k; ++k)
        Key(0, *k);
    EXPECT_EQ(engine_.Audio(0).Loaded(), walk.prompts);
    EXPECT_EQ(Position(0), walk.position);
}

INSTANTIATE_TEST_SUITE_P(Walks, MenuKeys, testing::ValuesIn(kKeyWalks),
                         [](const testing::TestParamInfo<KeyWalk>& info) { return info.param.name; });

TEST_F(Menu, RootZeroPlaysErrorPrompt) {
    Key(0, '0');
    EXPECT_EQ(LastLoaded(0), "/v/error.wav");
    EXPECT_EQ(Position(0), "");
    EXPECT_TRUE(Calls().Inspect(0, [](const ChannelCall& c) { return c.errorFlag; }));
}

TEST_F(Menu, TwoQuickKeysEndAtTheGrandchild) {
    engine_.Raise(EVT_DTMF, 0, '1');
    engine_.Raise(EVT_DTMF, 0, '2');
    Drain();
    EXPECT_EQ(Position(0), "12");
    EXPECT_EQ(LastLoaded(0), "/v/twelve.wav");
}

TEST_F(Menu, ServiceNodeEntersServiceAndStarReturns) {
    Key(0, '3');
    EXPECT_EQ(State(0), CallState::VoiceMail);
    EXPECT_EQ(View(0).userStatus, "Recording Message");
    EXPECT_EQ(LastLoaded(0), "/v/vm.wav");
    Key(0, '*');
    EXPECT_EQ(State(0), CallState::Menu);
    EXPECT_EQ(Position(0), "");
    EXPECT_EQ(LastLoaded(0), "/v/root.wav");
}

class MenuSections : public ServiceFixture {};

TEST_F(MenuSections, PortWithoutSectionUsesTemplateAndOwnSectionWins) {
    Trees(std::string(kStandardTree) + "[FXO2]\r\n0=/v/port2.wav\r\n1=/v/port2one.wav\r\n");
    StartConsole();
    Call(0, "100");
    Call(1, "200");
    EXPECT_EQ(LastLoaded(0), "/v/root.wav");
    EXPECT_EQ(LastLoaded(1), "/v/port2.wav");
    Key(0, '1');
    Key(1, '1');
    EXPECT_EQ(LastLoaded(0), "/v/one.wav");
    EXPECT_EQ(LastLoaded(1), "/v/port2one.wav");
}

TEST_F(MenuSections, RootServiceStartsServiceAtOnce) {
    Trees("[Template] \r\n0=Recording_Message\r\n");
    StartConsole();
    Call(0, "100");
    EXPECT_EQ(State(0), CallState::VoiceMail);
    EXPECT_EQ(LastLoaded(0), "/v/vm.wav");
}

TEST_F(MenuSections, ReplacedTreesServeTheNextCall) {
    StartConsole();
    TreeSet trees = *Calls().Trees();
    trees[1] = PortTree{{"", "0", "/v/new.wav"}};
    Calls().ReplaceTrees(std::move(trees));
    Call(0, "100");
    EXPECT_EQ(LastLoaded(0), "/v/new.wav");
}

TEST_F(MenuSections, HandOverServesTheNextCallAndTheRunningCallKeepsItsTree) {
    StartConsole();
    Call(0, "100");
    LiveConfig next;
    next.trees = *Calls().Trees();
    next.trees[1] = PortTree{{"", "0", "/v/new.wav"}, {"", "1", "/v/newone.wav"}};
    next.topics = {Topic{"/v/q.wav", "3"}};
    next.userIds = {"555"};
    next.extensions[2] = "801";
    HandOverConfig(Calls(), std::move(next));

    Key(0, '1');
    EXPECT_EQ(LastLoaded(0), "/v/one.wav") << "the running call keeps the tree it started with";
    Hangup(0);
    Call(0, "100");
    EXPECT_EQ(LastLoaded(0), "/v/new.wav");
    Key(0, '1');
    EXPECT_EQ(LastLoaded(0), "/v/newone.wav");
    ASSERT_EQ(Calls().Topics()->size(), 1u);
    EXPECT_EQ(Calls().Topics()->front().question, "/v/q.wav");
    EXPECT_EQ(*Calls().UserIds(), std::vector<std::string>{"555"});
    EXPECT_EQ(View(2).extension, "801");
}

} // namespace
} // namespace ivr::test
