// The "Recording_Message" service.
#include <filesystem>

#include "standard_setup.h"

namespace ivr::test {
namespace {

class VoiceMail : public ServiceFixture {
  protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        Config("REC_MSG_SAVE_PATH", home_.File("msgs/"));
        StartConsole();
        Call(0, "5551234");
        Key(0, '3');
        clock_.Set({5, 2, 14, 3, 7});
    }
    std::string RecordedFile() {
        return Calls().Inspect(0, [](const ChannelCall& c) { return c.recordedFile; });
    }
};

TEST_F(VoiceMail, NineRecordsUnderNumberAndTime) {
    engine_.Audio(0).ClearCalls();
    Key(0, '9');
    const std::string file = home_.File("msgs/") + "55512340502140307.wav";
    EXPECT_EQ(RecordedFile(), file);
    EXPECT_EQ(engine_.Audio(0).Calls(),
              (std::vector<std::string>{"Stop", "Close", "SaveToWaveFile " + file, "RecStart"}));
    EXPECT_TRUE(std::filesystem::is_directory(home_.File("msgs")));
}

TEST_F(VoiceMail, NineStopsTheTimerSoThePromptDoesNotReturn) {
    EndPrompt(0, 70);
    Key(0, '9');
    EXPECT_FALSE(scheduler_.Running(0));
    EndPrompt(0, 200);
    EXPECT_EQ(engine_.Audio(0).Loaded(), (std::vector<std::string>{"/v/root.wav", "/v/vm.wav"}));
}

TEST_F(VoiceMail, HashEndsAndZeroPlaysTheMessage) {
    Key(0, '9');
    engine_.Audio(0).ClearCalls();
    Key(0, '#');
    EXPECT_EQ(engine_.Audio(0).Calls(),
              (std::vector<std::string>{"RecStop", "Close", "LoadWaveFile /v/vm_end.wav", "Play"}));
    Key(0, '0');
    EXPECT_EQ(LastLoaded(0), RecordedFile());
}

TEST_F(VoiceMail, LostCardEndsTheRecordingAndShowsTheLinesUnReady) {
    Key(0, '9');
    engine_.Audio(0).ClearCalls();
    for (uint16_t c = 0; c < 4; ++c) // ports "OOSS" of card 0
        engine_.Raise(EVT_CARD_LOST, c, 0);
    Drain();
    EXPECT_EQ(engine_.Audio(0).Calls().front(), "RecStop");
    EXPECT_TRUE(RecordedFile().empty());
    EXPECT_EQ(State(0), CallState::Menu);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(View(c).lineStatus, "UnReady") << c;
        EXPECT_EQ(View(c).callId, "") << c;
        EXPECT_EQ(View(c).userStatus, "") << c;
    }
    // Back: the engine's first line states follow.
    for (uint16_t c = 0; c < 4; ++c)
        engine_.Raise(EVT_CARD_BACK, c, 0);
    Hangup(0);
    engine_.Raise(EVT_FXS_ONHOOK, 2, 0);
    EXPECT_EQ(View(0).lineStatus, "Hangup");
    EXPECT_EQ(View(2).lineStatus, "Hangup");
}

TEST_F(VoiceMail, NineTwiceMakesTwoFiles) {
    Key(0, '9');
    const std::string first = RecordedFile();
    clock_.Set({5, 2, 14, 3, 9});
    Key(0, '#');
    Key(0, '9');
    EXPECT_NE(RecordedFile(), first);
    EXPECT_EQ(RecordedFile(), home_.File("msgs/") + "55512340502140309.wav");
}

TEST_F(VoiceMail, StarReturnsToParent) {
    Key(0, '*');
    EXPECT_EQ(State(0), CallState::Menu);
    EXPECT_EQ(LastLoaded(0), "/v/root.wav");
    EXPECT_EQ(View(0).userStatus, "Menu");
}

TEST_F(VoiceMail, OtherKeysIgnored) {
    const auto before = engine_.Audio(0).Calls().size();
    Key(0, '5');
    EXPECT_EQ(engine_.Audio(0).Calls().size(), before);
    EXPECT_EQ(State(0), CallState::VoiceMail);
}

TEST_F(VoiceMail, HangupWhileRecordingStopsRecordingThenPlaybackThenLine) {
    Key(0, '9');
    Key(0, '0'); // the message plays back while a new recording would run
    engine_.Audio(0).ClearCalls();
    engine_.ClearCommands();
    Hangup(0);
    EXPECT_EQ(engine_.Audio(0).Calls(), (std::vector<std::string>{"RecStop", "Stop", "Close"}));
    ASSERT_EQ(engine_.Commands().size(), 1u);
    EXPECT_EQ(engine_.Commands()[0].cmd, CMD_FXO_ONHOOK);
    EXPECT_EQ(RecordedFile(), "");
    EXPECT_EQ(State(0), CallState::Menu);
}

class VoiceMailNames : public ServiceFixture {};

TEST_F(VoiceMailNames, StarFromDeeperNodeLandsOnItsParent) {
    Trees(std::string(kStandardTree) + "[FXO1]\r\n0=/v/root.wav\r\n1=/v/one.wav\r\n13=Recording_Message\r\n");
    StartConsole();
    Call(0, "100");
    Key(0, '1');
    Key(0, '3');
    EXPECT_EQ(State(0), CallState::VoiceMail);
    EXPECT_EQ(Position(0), "13");
    Key(0, '*');
    EXPECT_EQ(Position(0), "1");
    EXPECT_EQ(LastLoaded(0), "/v/one.wav");
}

TEST_F(VoiceMailNames, CallerNumberCannotLeaveTheFolder) {
    Config("REC_MSG_SAVE_PATH", home_.File("msgs/"));
    StartConsole();
    Call(0, "../../etc/x\x01+12*#ABCDEFabc");
    Key(0, '3');
    clock_.Set({12, 31, 23, 59, 58});
    Key(0, '9');
    EXPECT_EQ(Calls().Inspect(0, [](const ChannelCall& c) { return c.recordedFile; }),
              home_.File("msgs/") + "+12*#ABCD1231235958.wav");
}

TEST_F(VoiceMailNames, LongNumberIsCapped) {
    Config("REC_MSG_SAVE_PATH", home_.File("msgs/"));
    StartConsole();
    Call(0, std::string(60, '7'));
    Key(0, '3');
    Key(0, '9');
    const std::string file = Calls().Inspect(0, [](const ChannelCall& c) { return c.recordedFile; });
    EXPECT_EQ(file.size(), home_.File("msgs/").size() + 32 + 10 + 4);
}

} // namespace
} // namespace ivr::test
