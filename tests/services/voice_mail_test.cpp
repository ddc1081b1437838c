// SPDX-License-Identifier: Apache-2.0
// The "Recording_Message" service.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "standard_setup.h"

namespace ivr::test {
namespace {

// Presses keys on a faked call in the voice-mail dialog and checks the audio calls, files, prompts
// and log lines that follow. SetUp brings channel 0 to where '9' records, '#' ends, '0' plays back
// and '*' goes up a level, and it fixes the clock so that file names can be spelled out. A name
// joins the caller's number, an optional server mark, an optional counter and the time. The audio
// fake keeps a growing list of calls, which tests clear before the step they measure.
// VoiceMailNames starts without a call, because its tests need their own tree or caller number.
class VoiceMail : public ServiceFixture {
  protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        // The folder is set before the console starts and the call comes in; '3' then opens the
        // voice-mail node.
        Config("REC_MSG_SAVE_PATH", home_.File("msgs/"));
        StartConsole();
        Call(0, "5551234");
        Key(0, '3');
        // Month, day, hour, minute and second, two digits each in a file name: 0502140307.
        clock_.Set({5, 2, 14, 3, 7});
    }
    // The lambda returns a copy of the path. Empty means that the call holds no message, as
    // expected below after a hangup, a lost card or a failed start.
    std::string RecordedFile() {
        return Calls().Inspect(0, [](const ChannelCall& c) { return c.recordedFile; });
    }
};

TEST_F(VoiceMail, NineRecordsUnderNumberAndTime) {
    engine_.Audio(0).ClearCalls();
    Key(0, '9');
    const std::string file = home_.File("msgs/") + "55512340502140307.wav";
    EXPECT_EQ(RecordedFile(), file);
    // The prompt is stopped and closed before the recorder uses the same audio object, and the
    // file is named before RecStart. The whole list is compared, so an extra or reordered call
    // fails too.
    EXPECT_EQ(engine_.Audio(0).Calls(),
              (std::vector<std::string>{"Stop", "Close", "SaveToWaveFile " + file, "RecStart"}));
    EXPECT_TRUE(std::filesystem::is_directory(home_.File("msgs")));
}

TEST_F(VoiceMail, NineStopsTheTimerSoThePromptDoesNotReturn) {
    EndPrompt(0, 70);
    Key(0, '9');
    EXPECT_FALSE(scheduler_.Running(0));
    EndPrompt(0, 200);
    // root.wav comes from the incoming call and vm.wav from '3'. A prompt restarted after '9'
    // would add a third entry.
    EXPECT_EQ(engine_.Audio(0).Loaded(), (std::vector<std::string>{"/v/root.wav", "/v/vm.wav"}));
}

TEST_F(VoiceMail, HashEndsAndZeroPlaysTheMessage) {
    Key(0, '9');
    engine_.Audio(0).ClearCalls();
    Key(0, '#');
    EXPECT_EQ(engine_.Audio(0).Calls(),
              (std::vector<std::string>{"RecStop", "Close", "LoadWaveFile /v/vm_end.wav", "Play"}));
    Key(0, '0');
    // '#' leaves the path in the call, which lets '0' load the message just recorded.
    EXPECT_EQ(LastLoaded(0), RecordedFile());
}

TEST_F(VoiceMail, LostCardEndsTheRecordingAndShowsTheLinesUnReady) {
    Key(0, '9');
    engine_.Audio(0).ClearCalls();
    for (uint16_t c = 0; c < 4; ++c) // ports "OOSS" of card 0
        engine_.Raise(EVT_CARD_LOST, c, 0);
    Drain();
    // No hangup arrives for a lost card, so the loss itself has to stop the recorder, clear the
    // path and reset the state.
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
    // The returned lines take their status from the next line states: channel 0 through the
    // hangup, channel 2 through its FXS on-hook event.
    Hangup(0);
    engine_.Raise(EVT_FXS_ONHOOK, 2, 0);
    EXPECT_EQ(View(0).lineStatus, "Hangup");
    EXPECT_EQ(View(2).lineStatus, "Hangup");
}

TEST_F(VoiceMail, NineTwiceMakesTwoFiles) {
    Key(0, '9');
    const std::string first = RecordedFile();
    // Two seconds later, so the names differ by time (0307 against 0309) and no counter is needed.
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
    // The recorder stops before the playback is stopped and closed.
    EXPECT_EQ(engine_.Audio(0).Calls(), (std::vector<std::string>{"RecStop", "Stop", "Close"}));
    ASSERT_EQ(engine_.Commands().size(), 1u);
    EXPECT_EQ(engine_.Commands()[0].cmd, CMD_FXO_ONHOOK);
    EXPECT_EQ(RecordedFile(), "");
    EXPECT_EQ(State(0), CallState::Menu);
}

// Two messages of one number in one second, and two callers without a
// number: each gets a file of its own, named in the dialog's layout.
TEST_F(VoiceMail, SameSecondTakesTheNextFreeName) {
    Key(0, '9');
    const std::string first = RecordedFile();
    Key(0, '#');
    Key(0, '9');
    EXPECT_EQ(first, home_.File("msgs/") + "55512340502140307.wav");
    // The plain name is taken, so a counter goes between number and time: 5551234, _2, 0502140307.
    EXPECT_EQ(RecordedFile(), home_.File("msgs/") + "5551234_20502140307.wav");
    EXPECT_TRUE(std::filesystem::exists(first));
}

TEST_F(VoiceMail, SharedFolderNamesCarryTheServer) {
    // The database is never reached here: only the names are looked at.
    Config("Call_Log_Url", "host=" + home_.File("no-database") + " dbname=calls");
    // Both settings change after SetUp has started the console and must still shape the next name.
    // The server mark follows the number and precedes the counter.
    Config("Server_Id", "ivr-b");
    Key(0, '9');
    const std::string first = RecordedFile();
    Key(0, '#');
    Key(0, '9');
    EXPECT_EQ(first, home_.File("msgs/") + "5551234@ivr-b0502140307.wav");
    EXPECT_EQ(RecordedFile(), home_.File("msgs/") + "5551234@ivr-b_20502140307.wav");
}

TEST_F(VoiceMail, CallersWithoutNumberDoNotShareAFile) {
    std::vector<std::string> files;
    for (int round = 0; round < 2; ++round) {
        Call(1, "");
        Key(1, '3');
        Key(1, '9');
        // Read before the hangup, which clears the path. The second round meets the first file in
        // the same second, so its name begins with _2.
        files.push_back(Calls().Inspect(1, [](const ChannelCall& x) { return x.recordedFile; }));
        Hangup(1);
    }
    EXPECT_EQ(files, (std::vector<std::string>{home_.File("msgs/") + "0502140307.wav",
                                               home_.File("msgs/") + "_20502140307.wav"}));
}

// A recording that fails is logged with its path and cause; the caller hears
// the error prompt instead of the end prompt; a message that never started
// leaves no file.
struct FailureCase {
    const char* method;
    int error;
    const char* key; // the key whose handling meets the failure
    // True where the recording had already started: a failed RecStop keeps the file, a failed
    // SaveToWaveFile or RecStart must leave none.
    bool fileStays;
};

class VoiceMailFailure : public VoiceMail, public testing::WithParamInterface<FailureCase> {};

TEST_P(VoiceMailFailure, IsLoggedAndHeardAsTheErrorPrompt) {
    const FailureCase& f = GetParam();
    engine_.Audio(0).Fail(f.method, f.error);
    const std::string file = home_.File("msgs/") + "55512340502140307.wav";
    // Presses '9', then '#' unless the case already fails at '9'. The RecStop case gets both keys,
    // the other two only the first.
    for (const char* k = "9#"; *k; ++k) {
        Key(0, *k);
        if (*k == *f.key)
            break;
    }
    const std::string expected = "1 recording failed " + file + ": " + std::strerror(f.error);
    EXPECT_TRUE(activity_.WaitFor(expected)) << testing::PrintToString(activity_.Lines());
    EXPECT_EQ(LastLoaded(0), "/v/error.wav");
    EXPECT_EQ(std::filesystem::exists(file), f.fileStays);
    EXPECT_EQ(State(0), CallState::VoiceMail);
}

INSTANTIATE_TEST_SUITE_P(Causes, VoiceMailFailure,
                         testing::Values(FailureCase{"SaveToWaveFile", ENOSPC, "9", false},
                                         FailureCase{"RecStart", ENOMEM, "9", false},
                                         FailureCase{"RecStop", EFBIG, "#", true}));

TEST_F(VoiceMail, UnwritableFolderIsLogged) {
    // No directory can be created under /proc, so the start fails. The expected log text ends at
    // the colon and leaves the cause open.
    Config("REC_MSG_SAVE_PATH", "/proc/no-such-folder/");
    Key(0, '9');
    EXPECT_TRUE(activity_.WaitFor("1 recording failed /proc/no-such-folder/55512340502140307.wav: "))
        << testing::PrintToString(activity_.Lines());
    EXPECT_EQ(LastLoaded(0), "/v/error.wav");
    EXPECT_EQ(RecordedFile(), "");
    // '#' after the failed start: no message was saved, so not the end prompt.
    EndPrompt(0);
    Key(0, '#');
    EXPECT_EQ(LastLoaded(0), "/v/error.wav");
    const std::vector<std::string> loaded = engine_.Audio(0).Loaded();
    // One error prompt for '9' and one for '#'. LastLoaded alone would also match if '#' had
    // loaded nothing.
    EXPECT_EQ(std::count(loaded.begin(), loaded.end(), "/v/error.wav"), 2);
}

TEST_F(VoiceMail, FailedWritesAtHangupAreLogged) {
    Key(0, '9');
    // Here the hangup stops the recorder, so the failure shows in the log.
    engine_.Audio(0).Fail("RecStop", ENOSPC);
    Hangup(0);
    EXPECT_TRUE(activity_.WaitFor("1 recording failed " + home_.File("msgs/") +
                                  "55512340502140307.wav: " + std::strerror(ENOSPC)))
        << testing::PrintToString(activity_.Lines());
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
    // A position is the keys pressed from the root: '1' and '3' give 13, and '*' drops the last
    // one, landing on 1 and not on the root.
    EXPECT_EQ(Position(0), "1");
    EXPECT_EQ(LastLoaded(0), "/v/one.wav");
}

TEST_F(VoiceMailNames, CallerNumberCannotLeaveTheFolder) {
    Config("REC_MSG_SAVE_PATH", home_.File("msgs/"));
    StartConsole();
    // Digits, +, *, # and A to D survive. Dots, slashes, the control character, E, F and small
    // letters are dropped, which leaves +12*#ABCD.
    Call(0, "../../etc/x\x01+12*#ABCDEFabc");
    Key(0, '3');
    // Set between '3' and '9': the name carries the time of the '9'.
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
    // 32 of the 60 digits, ten digits of time and the four characters of ".wav".
    EXPECT_EQ(file.size(), home_.File("msgs/").size() + 32 + 10 + 4);
}

} // namespace
} // namespace ivr::test
