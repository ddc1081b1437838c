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

TEST_F(Menu, ChildKeyMovesAndStarGoesUp) {
    Key(0, '1');
    EXPECT_EQ(LastLoaded(0), "/v/one.wav");
    EXPECT_EQ(Position(0), "1");
    Key(0, '*');
    EXPECT_EQ(Position(0), "");
    EXPECT_EQ(LastLoaded(0), "/v/root.wav");
}

TEST_F(Menu, RootZeroPlaysErrorPrompt) {
    Key(0, '0');
    EXPECT_EQ(LastLoaded(0), "/v/error.wav");
    EXPECT_EQ(Position(0), "");
    EXPECT_TRUE(Calls().Inspect(0, [](const ChannelCall& c) { return c.errorFlag; }));
}

TEST_F(Menu, StarAtRootReplaysRoot) {
    Key(0, '*');
    EXPECT_EQ(engine_.Audio(0).Loaded(), (std::vector<std::string>{"/v/root.wav", "/v/root.wav"}));
}

TEST_F(Menu, HashIsAKeyThatLeadsNowhere) {
    Key(0, '1');
    Key(0, '#');
    EXPECT_EQ(LastLoaded(0), "/v/error.wav");
    EXPECT_EQ(Position(0), "1");
}

TEST_F(Menu, StarAfterErrorReplaysCurrentNode) {
    Key(0, '1');
    Key(0, '7');
    EXPECT_EQ(LastLoaded(0), "/v/error.wav");
    Key(0, '*');
    EXPECT_EQ(LastLoaded(0), "/v/one.wav");
    EXPECT_EQ(Position(0), "1");
}

TEST_F(Menu, KeyAfterErrorIsTriedAsChild) {
    Key(0, '1');
    Key(0, '7');
    Key(0, '2');
    EXPECT_EQ(LastLoaded(0), "/v/twelve.wav");
    EXPECT_EQ(Position(0), "12");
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
