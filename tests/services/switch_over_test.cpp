// SPDX-License-Identifier: Apache-2.0
// The "Switches_Over" service and the bridge audio of events 12 and 13.
#include <cstring>

#include "standard_setup.h"

namespace ivr::test {
namespace {

class SwitchOver : public ServiceFixture {
  protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        home_.Put("profile/ivrdesk.ini", "[FXS_TEL]\nFxs3=2\nFxs4=21\n");
        StartConsole();
        engine_.Raise(EVT_FXS_ONHOOK, 2, 0); // after open every set reports on-hook
        Drain();
        engine_.Raise(EVT_FXS_ONHOOK, 3, 0);
        Drain();
        Call(0, "5551234");
        Key(0, '5');
        ASSERT_EQ(State(0), CallState::SwitchOver);
        engine_.ClearCommands();
    }
    std::vector<std::pair<int, int>> Tones() {
        std::vector<std::pair<int, int>> t;
        for (const auto& c : CommandsOf(CMD_PLAY_TONE))
            t.emplace_back(c.channel, c.in.at(0));
        return t;
    }
    bool Bridged(int c) {
        return Calls().Inspect(c, [](const ChannelCall& call) { return call.bridge.bridged.load(); });
    }
    using Tones_t = std::vector<std::pair<int, int>>;
    // The caller dials extension 2 and the set (channel 2) answers: they talk.
    void Talking() {
        Key(0, '2');
        engine_.Raise(EVT_FXS_OFFHOOK, 2, 0);
        Drain();
    }
};

TEST_F(SwitchOver, FreeSetRingsWithToneAndCallerNumber) {
    Key(0, '2');
    EXPECT_EQ(Tones(), (Tones_t{{0, 3}}));
    const auto rings = CommandsOf(CMD_FXS_RING);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0].channel, 2); // "2" matches before "21"
    ASSERT_EQ(rings[0].in.size(), sizeof(CallerIdRecord));
    CallerIdRecord r;
    std::memcpy(&r, rings[0].in.data(), sizeof r);
    EXPECT_STREQ(r.number, "5551234");
    EXPECT_STREQ(r.name, "5551234");
    EXPECT_STREQ(r.time, "");
    EXPECT_EQ(View(2).lineStatus, "Ringing");
    EXPECT_TRUE(Bridged(0));
    EXPECT_TRUE(Bridged(2));
}

TEST_F(SwitchOver, FirstKeyEndsThePrompt) {
    engine_.Audio(0).ClearCalls();
    engine_.Audio(0).Play(); // the switch-over prompt plays
    Key(0, '2');
    EXPECT_EQ(engine_.Audio(0).Calls(), (std::vector<std::string>{"Play", "Stop", "Close"}));
    EXPECT_FALSE(scheduler_.Running(0));
}

TEST_F(SwitchOver, EndedPromptDoesNotRepeatAfterAKey) {
    EndPrompt(0, 40); // the prompt has ended and waits to repeat
    Key(0, '2');
    EXPECT_FALSE(scheduler_.Running(0));
    EndPrompt(0, 200);
    EXPECT_EQ(LastLoaded(0), "/v/switch.wav");
    EXPECT_EQ(engine_.Audio(0).Loaded().size(), 2u); // root, switch-over prompt once
}

TEST_F(SwitchOver, LiftingStopsTheTone) {
    Key(0, '2');
    engine_.ClearCommands();
    engine_.Raise(EVT_FXS_OFFHOOK, 2, 0);
    Drain();
    EXPECT_EQ(Tones(), (Tones_t{{0, 0}}));
    EXPECT_EQ(View(2).lineStatus, "Offhook");
    EXPECT_EQ(View(2).handset, "Offhook");
}

TEST_F(SwitchOver, BusySetGivesToneFourAndNoRing) {
    engine_.Raise(EVT_FXS_OFFHOOK, 2, 0);
    Drain();
    Key(0, '2');
    EXPECT_EQ(Tones(), (Tones_t{{0, 4}}));
    EXPECT_TRUE(CommandsOf(CMD_FXS_RING).empty());
    EXPECT_FALSE(Bridged(0));
    EXPECT_EQ(Calls().Inspect(0, [](const ChannelCall& c) { return c.dialedDigits; }), "2");
}

TEST_F(SwitchOver, LongerExtensionReachedWhenShorterIsNotDialled) {
    Calls().Texts().Update(2, [](ChannelView& v) { v.extension = "9"; });
    Key(0, '2');
    EXPECT_TRUE(CommandsOf(CMD_FXS_RING).empty());
    Key(0, '1');
    ASSERT_EQ(CommandsOf(CMD_FXS_RING).size(), 1u);
    EXPECT_EQ(CommandsOf(CMD_FXS_RING)[0].channel, 3);
}

TEST_F(SwitchOver, StarWhileRingingStopsTheRing) {
    Key(0, '2');
    engine_.ClearCommands();
    Key(0, '*');
    ASSERT_EQ(CommandsOf(CMD_FXS_STOP_RING).size(), 1u);
    EXPECT_EQ(CommandsOf(CMD_FXS_STOP_RING)[0].channel, 2);
    EXPECT_EQ(View(2).lineStatus, "Hangup");
    EXPECT_EQ(Tones(), (Tones_t{{0, 0}}));
    EXPECT_FALSE(Bridged(0));
    EXPECT_FALSE(Bridged(2));
    EXPECT_EQ(State(0), CallState::Menu);
    EXPECT_EQ(LastLoaded(0), "/v/root.wav");
}

TEST_F(SwitchOver, StarWhileTalkingPlaysToneTwoOnTheSet) {
    Talking();
    engine_.ClearCommands();
    Key(0, '*');
    EXPECT_EQ(Tones(), (Tones_t{{2, 2}, {0, 0}}));
    EXPECT_FALSE(Bridged(0));
    EXPECT_EQ(Calls().Inspect(0, [](const ChannelCall& c) { return c.dialedDigits; }), "");
    EXPECT_EQ(LastLoaded(0), "/v/root.wav");
}

TEST_F(SwitchOver, SetHangingUpWhileTalkingReturnsCallerToMenu) {
    Talking();
    engine_.Raise(EVT_FXS_ONHOOK, 2, 0);
    Drain();
    Drain();
    EXPECT_EQ(View(2).lineStatus, "Hangup");
    EXPECT_FALSE(Bridged(0));
    EXPECT_FALSE(Bridged(2));
    EXPECT_EQ(State(0), CallState::Menu);
    EXPECT_EQ(LastLoaded(0), "/v/root.wav");
}

TEST_F(SwitchOver, CallerHangingUpStopsTheRing) {
    Key(0, '2');
    engine_.ClearCommands();
    Hangup(0);
    ASSERT_EQ(CommandsOf(CMD_FXS_STOP_RING).size(), 1u);
    EXPECT_EQ(View(2).lineStatus, "Hangup");
    EXPECT_FALSE(Bridged(2));
}

TEST_F(SwitchOver, BridgedSetAndOwnChannelGiveNoReaction) {
    Key(0, '2');
    engine_.ClearCommands();
    Key(0, '1'); // "21" while already bridged
    EXPECT_TRUE(engine_.Commands().empty());
}

TEST_F(SwitchOver, UnbridgedChannelIgnoresAudioEvents) {
    uint8_t block[kBlockBytes] = {};
    engine_.Raise(EVT_RECORD_BLOCK, 1, reinterpret_cast<uintptr_t>(block));
    EXPECT_EQ(engine_.Raise(EVT_PLAY_REQUEST, 1, 0), 0u);
    EXPECT_TRUE(engine_.Audio(1).Pushed().empty());
}

TEST_F(SwitchOver, FortyRequestsSkippedThenPartnersNewestBlock) {
    Talking();
    uint8_t older[kBlockBytes];
    uint8_t newest[kBlockBytes];
    std::memset(older, 0x11, sizeof older);
    std::memset(newest, 0x22, sizeof newest);
    for (int i = 0; i < 40; ++i)
        engine_.Raise(EVT_PLAY_REQUEST, 0, 0);
    EXPECT_TRUE(engine_.Audio(0).Pushed().empty());
    engine_.Raise(EVT_PLAY_REQUEST, 0, 0); // nothing received yet: the 0xFF fill
    ASSERT_EQ(engine_.Audio(0).Pushed().size(), 1u);
    EXPECT_EQ(engine_.Audio(0).Pushed()[0], std::vector<uint8_t>(kBlockBytes, 0xFF));
    engine_.Raise(EVT_RECORD_BLOCK, 2, reinterpret_cast<uintptr_t>(older));
    engine_.Raise(EVT_RECORD_BLOCK, 2, reinterpret_cast<uintptr_t>(newest));
    engine_.Raise(EVT_PLAY_REQUEST, 0, 0);
    EXPECT_EQ(engine_.Audio(0).Pushed().back(), std::vector<uint8_t>(kBlockBytes, 0x22));
    // The set's side skips its own 40 requests too.
    for (int i = 0; i < 40; ++i)
        engine_.Raise(EVT_PLAY_REQUEST, 2, 0);
    EXPECT_TRUE(engine_.Audio(2).Pushed().empty());
}

} // namespace
} // namespace ivr::test
