// SPDX-License-Identifier: Apache-2.0
// What the call log keeps of each call: the record the call logic fills in,
// written through the console's call log writer to a real calls.db.
#include <cstring>

#include "standard_setup.h"

namespace ivr::test {
namespace {

class CallLog : public ServiceFixture {
  protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        home_.Put("profile/ivrdesk.ini", "[FXS_TEL]\nFxs3=2\n");
        Config("REC_MSG_SAVE_PATH", home_.File("msgs/"));
        Config("Topic_Count", "1");
        Config("Topic_1", "2/q/1.wav");
        Config("Result_Good", "/v/good.wav");
        StartConsole();
        engine_.Raise(EVT_FXS_ONHOOK, 2, 0);
        Drain();
    }
    void Advance(int64_t ms) { clock_.AdvanceUtc(ms); }
    std::vector<StoredCall> Logged() {
        console_->CallLog()->Flush();
        return console_->CallLog()->Recent();
    }
    void Busy(int c) {
        engine_.Raise(EVT_TONE, static_cast<uint16_t>(c), LC_TONE_BUSY);
        Drain();
    }
};

TEST_F(CallLog, OneRowHoldsTheWholeWalk) {
    const int64_t ring = clock_.UtcMillis();
    Call(0, "5551234");
    Key(0, '1');
    Key(0, '2');
    Key(0, '*');
    Key(0, '*');
    Key(0, '3'); // voice mail
    Key(0, '9');
    Advance(5000);
    Key(0, '#');
    Key(0, '*');
    Key(0, '4'); // the quiz: one question, answered right
    EndPrompt(0, 80);
    engine_.Audio(0).Finish();
    scheduler_.Tick();
    Key(0, '2');
    EndPrompt(0, 80);
    Key(0, '*');
    Key(0, '5'); // switch-over to extension 2 (channel 2), talk 30 s
    Key(0, '2');
    engine_.Raise(EVT_FXS_OFFHOOK, 2, 0);
    Drain();
    Advance(30000);
    engine_.Raise(EVT_FXS_ONHOOK, 2, 0);
    Drain();
    Advance(1000);
    Busy(0);

    const auto calls = Logged();
    ASSERT_EQ(calls.size(), 1u);
    const CallRecord& r = calls[0].record;
    EXPECT_GT(calls[0].id, 0);
    EXPECT_EQ(r.line, 1);
    EXPECT_EQ(r.callerNumber, "5551234");
    EXPECT_EQ(r.callerName, "Name");
    EXPECT_EQ(r.ringUtcMs, ring);
    EXPECT_EQ(r.answerUtcMs, ring);
    EXPECT_EQ(r.endUtcMs, ring + 36000);
    EXPECT_EQ(r.DurationMs(), 36000);
    EXPECT_EQ(r.menuPath, "0 1 12 1 0 3 0 4 0 5 0"); // the set hung up: back at the root
    EXPECT_EQ(r.services,
              (std::vector<std::string>{"Recording_Message", "English_Training", "Switches_Over"}));
    ASSERT_EQ(r.voiceMailFiles.size(), 1u);
    EXPECT_EQ(r.voiceMailFiles[0], home_.File("msgs/") + "55512340101000000.wav");
    EXPECT_EQ(r.quizScore, "1/1");
    EXPECT_EQ(r.extension, "2");
    EXPECT_EQ(r.bridgedMs, 30000);
    EXPECT_EQ(r.ending, kEndBusyTone);
    EXPECT_EQ(console_->CallLog()->NewMessages(), 1);
}

struct Ending {
    const char* name;
    bool answered;
    int64_t quietMs; // time from the last activity to the end
    bool busyTone;
    const char* expected;
};

class CallEnding : public CallLog, public testing::WithParamInterface<Ending> {};

const Ending kEndings[] = {
    {"BusyTone", true, 1000, true, kEndBusyTone},
    {"LineIdle", true, 1000, false, kEndFarEnd},
    {"NeverAnswered", false, 1000, false, kEndNotAnswered},
    {"IdleAfterThreeMinutesQuiet", true, 180000, false, kEndSilence},
};

TEST_P(CallEnding, IsNamed) {
    const Ending& e = GetParam();
    engine_.Raise(EVT_LINE_STATE, 0, LC_LINE_RINGING);
    Drain();
    if (e.answered)
        Call(0, "5551234");
    Advance(e.quietMs);
    if (e.busyTone)
        Busy(0);
    Hangup(0);
    const auto calls = Logged();
    ASSERT_EQ(calls.size(), 1u); // a busy tone and the idle line that follows make one call
    EXPECT_EQ(calls[0].record.ending, e.expected);
    EXPECT_EQ(calls[0].record.answerUtcMs != 0, e.answered);
}

INSTANTIATE_TEST_SUITE_P(CallLog, CallEnding, testing::ValuesIn(kEndings),
                         [](const testing::TestParamInfo<Ending>& info) {
                             return std::string(info.param.name);
                         });

// Channel 2 has extension 2, channel 3 none: only channel 2's set is told.
TEST_F(CallLog, ALeftMessageLightsTheExtensionsUntilSeen) {
    auto waiting = [&] {
        std::vector<std::pair<int, int>> sent;
        for (const auto& c : CommandsOf(CMD_FXS_MESSAGE_WAITING))
            sent.emplace_back(c.channel, c.in.at(0));
        engine_.ClearCommands();
        return sent;
    };
    using Sent = std::vector<std::pair<int, int>>;
    Call(0, "5551234");
    Key(0, '3');
    Key(0, '9');
    Key(0, '#');
    EXPECT_EQ(waiting(), Sent{}); // not before the call is logged
    Hangup(0);
    Logged();
    EXPECT_EQ(waiting(), (Sent{{2, 1}}));

    engine_.Raise(EVT_FXS_OFFHOOK, 2, 0);
    engine_.Raise(EVT_FXS_ONHOOK, 2, 0);
    Drain();
    EXPECT_EQ(waiting(), (Sent{{2, 1}})); // told again once the set is down

    console_->CallLog()->MessageSeen(home_.File("msgs/") + "55512340101000000.wav");
    Logged();
    EXPECT_EQ(waiting(), (Sent{{2, 0}}));
    EXPECT_FALSE(Calls().MessageWaiting());
}

// The operator hears the last new message on the set itself: the set is
// lifted when the indication goes out, so it is told again once it is down.
TEST_F(CallLog, ASetLiftedWhenTheLastMessageIsSeenIsToldOnceDown) {
    Call(0, "5551234");
    Key(0, '3');
    Key(0, '9');
    Key(0, '#');
    Hangup(0);
    Logged();
    engine_.Raise(EVT_FXS_OFFHOOK, 2, 0);
    Drain();
    engine_.ClearCommands();
    console_->CallLog()->MessageSeen(home_.File("msgs/") + "55512340101000000.wav");
    Logged();
    engine_.Raise(EVT_FXS_ONHOOK, 2, 0);
    Drain();
    const auto sent = CommandsOf(CMD_FXS_MESSAGE_WAITING);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].channel, 2);
    EXPECT_EQ(sent[1].in.at(0), 0);
    // Down and told: the next hang-up sends nothing more.
    engine_.ClearCommands();
    engine_.Raise(EVT_FXS_OFFHOOK, 2, 0);
    engine_.Raise(EVT_FXS_ONHOOK, 2, 0);
    Drain();
    EXPECT_TRUE(CommandsOf(CMD_FXS_MESSAGE_WAITING).empty());
}

TEST_F(CallLog, ClosingTheConsoleEndsTheCallsInProgress) {
    Call(0, "5551234");
    Call(1, "5559876");
    console_->Close();
    const auto calls = Logged();
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& c : calls)
        EXPECT_EQ(c.record.ending, kEndConsoleClosed);
}

TEST_F(CallLog, NoCallerIdLeavesTheNumberOfTheEarlierCallOut) {
    Call(0, "5551234");
    Hangup(0);
    engine_.Raise(EVT_LINE_STATE, 0, LC_LINE_RINGING);
    engine_.Raise(EVT_LINE_STATE, 0, LC_LINE_OFFHOOK);
    Drain();
    Hangup(0);
    const auto calls = Logged();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].record.callerNumber, ""); // newest first
    EXPECT_EQ(calls[1].record.callerNumber, "5551234");
}

TEST_F(CallLog, CallerTextsAreKeptAsReceived) {
    CallerIdRecord r{};
    const char number[] = "55\"5,1\n2\x01\xff";
    const char name[] = "O'Brien; $(rm -rf /)";
    std::memcpy(r.number, number, sizeof number);
    std::memcpy(r.name, name, sizeof name);
    engine_.Raise(EVT_LINE_STATE, 0, LC_LINE_RINGING);
    engine_.Raise(EVT_CALLER_ID, 0, reinterpret_cast<uintptr_t>(&r));
    engine_.Raise(EVT_LINE_STATE, 0, LC_LINE_OFFHOOK);
    Drain();
    Hangup(0);
    const auto calls = Logged();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].record.callerNumber, number);
    EXPECT_EQ(calls[0].record.callerName, name);
}

} // namespace
} // namespace ivr::test
