// SPDX-License-Identifier: Apache-2.0
// Start-up, event intake, prompt flags and the 80-tick wait, hang-up clean-up.
#include "standard_setup.h"

namespace ivr::test {
namespace {

// The tests feed card events, calls, keys and hang-ups to the call logic through a fake engine,
// then check the texts shown, the prompts loaded and the commands sent. Settings and service trees
// are written before StartConsole(), because start-up reads them. Handled events can queue prompts
// and play requests, which are worked off separately, so most checks follow a drain. Time passes
// for the prompt wait only by scheduler ticks. Channels count from 0, but log texts and [FXOn]
// sections count ports from 1, so channel 0 belongs to [FXO1].
class CallFlow : public ServiceFixture {};

TEST_F(CallFlow, StartUpRewritesConfigFilePathAndOpensWithSettings) {
    Config("CONFIG_FILE_PATH", "/somewhere/else.ini");
    StartConsole();
    // A fresh ConfigFile reads the setting back, so this checks what start-up stored and not a
    // value held by the console.
    EXPECT_EQ(ConfigFile(home_.Folder()).Read("CONFIG_FILE_PATH"), home_.Folder() + "LC_IVR.ini");
    EXPECT_EQ(engine_.Settings().country, 60);
    EXPECT_EQ(engine_.Settings().blockFormat, 1);
    EXPECT_EQ(engine_.Settings().blockSize, 160);
    EXPECT_TRUE(console_->IsOpen());
    EXPECT_EQ(console_->PortCount(), 4);
    EXPECT_TRUE(messages_.All().empty());
}

TEST_F(CallFlow, PortListGivesTypes) {
    // Each letter describes one port: S gives FXS, O gives FXO and X gives NULL. The X port still
    // takes a row, hence 3 rows but 2 usable ports.
    FakeEngine engine("SOX");
    IvrConsole console(
        IvrConsole::Deps{engine, scheduler_, clock_, messages_, home_.Folder(), home_.File("p.ini")});
    console.Start(false);
    EXPECT_EQ(console.Calls().Texts().Rows(), 3);
    EXPECT_EQ(console.Calls().Texts().Get(0).portType, "FXS");
    EXPECT_EQ(console.Calls().Texts().Get(1).portType, "FXO");
    EXPECT_EQ(console.Calls().Texts().Get(2).portType, "NULL");
    EXPECT_EQ(console.UsablePortCount(), 2);
    EXPECT_TRUE(messages_.All().empty());
}

TEST_F(CallFlow, OpenWithoutAUsablePortSaysSo) {
    // What a card whose information reply was short or late lists.
    FakeEngine engine("XXXXXXXX");
    IvrConsole console(
        IvrConsole::Deps{engine, scheduler_, clock_, messages_, home_.Folder(), home_.File("p.ini")});
    console.Start(false);
    EXPECT_TRUE(console.IsOpen());
    EXPECT_EQ(console.PortCount(), 8);
    EXPECT_EQ(console.UsablePortCount(), 0);
    // Opening counts as successful and all 8 ports are listed, so the user learns of the problem
    // through this one warning.
    ASSERT_EQ(messages_.All().size(), 1u);
    EXPECT_EQ(messages_.All()[0].text, "The card is open, but none of its ports can be used.");
    EXPECT_EQ(messages_.All()[0].icon, MessageIcon::Warning);
}

TEST_F(CallFlow, OpenFailureLeavesNoRows) {
    // The failure has to be set before StartConsole(), which is where the card is opened.
    engine_.FailOpen(LC_ERR_NO_CARD);
    StartConsole();
    EXPECT_FALSE(console_->IsOpen());
    EXPECT_EQ(console_->PortCount(), 0);
    EXPECT_EQ(Calls().LastResult(), LC_ERR_NO_CARD);
}

TEST_F(CallFlow, MissingTemplateShowsMessage) {
    // Channel 0 has a section of its own here, yet the missing [Template] fails the whole
    // configuration, so even its call loads no prompt.
    Trees("[FXO1]\r\n0=/v/a.wav\r\n");
    StartConsole();
    ASSERT_EQ(messages_.All().size(), 1u);
    EXPECT_EQ(messages_.All()[0].text,
              "Reads the configure file to make a mistake, please examine the file!");
    EXPECT_TRUE(Calls().ConfigFailed());
    Call(0, "100");
    EXPECT_EQ(LastLoaded(0), "<none>");
}

TEST_F(CallFlow, MissingTemplateIsLoggedWithFileAndReason) {
    Trees("[FXO1]\r\n0=/v/a.wav\r\n");
    StartConsole();
    ASSERT_EQ(messages_.Details().size(), 1u);
    EXPECT_EQ(messages_.Details()[0], home_.File("LC_IVR.ini") +
                                          ": no section [Template]; no call is answered "
                                          "with a menu until the file has a [Template] section");
    std::filesystem::remove(home_.File("LC_IVR.ini"));
    // A separate message sink keeps the first console's entry out of the count. This console is
    // never started; loading the trees is enough to produce the system's reason for the failure.
    FakeMessages later;
    IvrConsole again(
        IvrConsole::Deps{engine_, scheduler_, clock_, later, home_.Folder(), home_.File("p.ini")});
    again.Calls().LoadTrees();
    ASSERT_EQ(later.Details().size(), 1u);
    EXPECT_NE(later.Details()[0].find("LC_IVR.ini: No such file or directory"), std::string::npos);
}

TEST_F(CallFlow, EmptyTreeAndUnplayablePromptAreLoggedOncePerPortAndFile) {
    // An empty [FXO2] still takes the place of [Template], so channel 1 has no tree, while channel
    // 0 falls back to [Template] and gets a root prompt.
    Trees("[Template] \r\n0=/v/root.wav\r\n[FXO2]\r\n");
    StartConsole();
    ASSERT_TRUE(messages_.Details().empty());
    engine_.Audio(0).FailLoads();
    // The second round repeats both failures, and the list below must still hold just two entries.
    for (int round = 0; round < 2; ++round) {
        Call(0, "100");
        Call(1, "100");
        Hangup(0);
        Hangup(1);
    }
    // The callers hear silence; the log says why, once for each.
    const std::vector<std::string> expected{"ch 1: prompt '/v/root.wav' cannot be played: No such file or "
                                            "directory; the caller hears silence (check "
                                            "the path in LC_IVR.ini or Config.ini)",
                                            "ch 2: no service tree for port 2 in " +
                                                home_.File("LC_IVR.ini") +
                                                " (neither [FXO2] nor [Template]); the caller hears silence"};
    EXPECT_EQ(messages_.Details(), expected);
}

TEST_F(CallFlow, MissingConfigIniIsLoggedWithWhatToDo) {
    std::filesystem::remove(home_.File("Config.ini"));
    StartConsole();
    ASSERT_FALSE(messages_.Details().empty());
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the text and leaves the rest open.
    EXPECT_EQ(messages_.Details()[0].rfind(home_.File("Config.ini") + ": did not exist", 0), 0u)
        << messages_.Details()[0];
}

TEST_F(CallFlow, LineStatesAndUnknownState) {
    StartConsole();
    // A state number without a known text must replace the old text, not leave it standing.
    engine_.Raise(EVT_LINE_STATE, 0, 7);
    EXPECT_EQ(View(0).lineStatus, "UnKnow");
    engine_.Raise(EVT_LINE_STATE, 0, 0);
    EXPECT_EQ(View(0).lineStatus, "UnReady");
    engine_.Raise(EVT_TONE, 0, LC_TONE_DIAL);
    // False means that no event is waiting: a dial tone is not queued for the call logic, and
    // neither are the dial-done and flash events below.
    EXPECT_FALSE(Calls().RunNextEvent());
    engine_.Raise(EVT_DIAL_DONE, 0, reinterpret_cast<uintptr_t>("123"));
    engine_.Raise(EVT_FLASH, 0, 0);
    EXPECT_FALSE(Calls().RunNextEvent());
}

TEST_F(CallFlow, RingWithoutCallerIdIsNotAnswered) {
    StartConsole();
    engine_.Raise(EVT_LINE_STATE, 0, LC_LINE_RINGING);
    EXPECT_EQ(View(0).lineStatus, "Ringing");
    // Ringing changes the text shown but sends no off-hook command; in the next test the call with
    // a caller ID is answered.
    EXPECT_TRUE(CommandsOf(CMD_FXO_OFFHOOK).empty());
}

TEST_F(CallFlow, CallerIdIsShownAndAnswered) {
    StartConsole();
    Call(0, "5551234");
    // The call ID text joins number, name and time, while callerNumber keeps the number alone.
    EXPECT_EQ(View(0).callId, "5551234/Name|05021403");
    EXPECT_EQ(View(0).callerNumber, "5551234");
    ASSERT_EQ(CommandsOf(CMD_FXO_OFFHOOK).size(), 1u);
    EXPECT_EQ(CommandsOf(CMD_FXO_OFFHOOK)[0].channel, 0);
    EXPECT_EQ(View(0).userStatus, "Menu");
    EXPECT_EQ(LastLoaded(0), "/v/root.wav");
}

TEST_F(CallFlow, EventTimeStringOfLatestEvent) {
    StartConsole();
    clock_.Set({5, 2, 14, 3, 7});
    engine_.Raise(EVT_DTMF_TX, 1, '1');
    // Each clock field is padded to two digits: 5, 2, 14, 3, 7 becomes 05 02 14 03 07.
    EXPECT_EQ(View(1).eventTime, "0502140307");
}

TEST_F(CallFlow, RootPromptRepeatsAfterEightyTicks) {
    StartConsole();
    Call(0, "100");
    EXPECT_TRUE(scheduler_.Running(0));
    EXPECT_EQ(engine_.Audio(0).Loaded().size(), 1u);
    engine_.Audio(0).Finish();
    // The wait counts from the end of the prompt, not from its start. Draining before the check
    // makes sure that a repeat queued too early would show up as a second load.
    scheduler_.Tick(79);
    Drain();
    EXPECT_EQ(engine_.Audio(0).Loaded().size(), 1u);
    scheduler_.Tick(); // the 80th tick after the end
    Drain();
    EXPECT_EQ(engine_.Audio(0).Loaded(), (std::vector<std::string>{"/v/root.wav", "/v/root.wav"}));
}

TEST_F(CallFlow, KeyDuringWaitIsHandledAndGetsFullWait) {
    StartConsole();
    Call(0, "100");
    // Half of the wait is used up before the key. If the count carried on, the new prompt would
    // repeat after 40 more ticks; instead 79 are not enough and the one after them completes 80.
    EndPrompt(0, 40);
    Key(0, '2');
    EXPECT_EQ(LastLoaded(0), "/v/two.wav");
    EndPrompt(0, 79);
    EXPECT_EQ(engine_.Audio(0).Loaded().size(), 2u);
    EndPrompt(0, 1);
    EXPECT_EQ(engine_.Audio(0).Loaded().size(), 3u);
    EXPECT_EQ(LastLoaded(0), "/v/two.wav");
}

TEST_F(CallFlow, DroppedPlayRequestStaysQueued) {
    StartConsole();
    Call(0, "100");
    // '4' queues the quiz introduction (not interruptible); '*' at once leaves
    // the quiz and queues the root before PromptPlayer has run.
    engine_.Raise(EVT_DTMF, 0, '4');
    engine_.Raise(EVT_DTMF, 0, '*');
    // Running the events alone, before any PlayNext(), leaves the play requests of both keys
    // waiting together.
    while (Calls().RunNextEvent()) {
    }
    EXPECT_TRUE(Calls().PlayNext()); // the introduction starts; may-play is 0
    EXPECT_TRUE(Calls().PlayNext()); // the root's request is dropped
    EXPECT_EQ(LastLoaded(0), "/v/quiz.wav");
    // Prompts and play requests are kept apart: the request is used up, but the root prompt stays
    // in the queue until a later request starts it.
    EXPECT_EQ(Calls().Inspect(0, [](const ChannelCall& c) { return c.promptQueue.size(); }), 1u);
    EndPrompt(0, 80); // the introduction ends; its key lock goes
    Key(0, '1');      // the next play request starts the waiting root prompt first
    EXPECT_EQ(LastLoaded(0), "/v/root.wav");
}

TEST_F(CallFlow, KeyLockAllowsOnlyStar) {
    StartConsole();
    Call(0, "100");
    Key(0, '4');
    // The quiz introduction is still playing, so this key is ignored and the position stays at 4.
    // The star is let through and leads back to the root, whose position is the empty string.
    Key(0, '1');
    EXPECT_EQ(Position(0), "4");
    EXPECT_EQ(State(0), CallState::Quiz);
    Key(0, '*');
    EXPECT_EQ(State(0), CallState::Menu);
    EXPECT_EQ(Position(0), "");
    EXPECT_EQ(LastLoaded(0), "/v/root.wav");
}

TEST_F(CallFlow, HangupStopsTimerAndEmptiesQueue) {
    StartConsole();
    Call(0, "100");
    EndPrompt(0, 80); // the root prompt is queued again and plays
    Key(0, '1');
    // Both records are cleared here so that the checks below see only what the hang-up causes.
    // ClearCalls() also empties the list of loaded prompts, on which the last check depends.
    engine_.Audio(0).ClearCalls();
    engine_.ClearCommands();
    Hangup(0);
    EXPECT_FALSE(scheduler_.Running(0));
    EXPECT_EQ(engine_.Audio(0).Calls(), (std::vector<std::string>{"Stop", "Close"}));
    ASSERT_EQ(CommandsOf(CMD_FXO_ONHOOK).size(), 1u);
    EXPECT_EQ(View(0).userStatus, "");
    EXPECT_EQ(View(0).callId, "");
    EXPECT_EQ(Position(0), "");
    EXPECT_TRUE(Calls().Inspect(0, [](const ChannelCall& c) { return c.promptQueue.empty(); }));
    // 200 ticks is well past the 80-tick wait, so a timer or prompt left over from the call would
    // load something here.
    scheduler_.Tick(200);
    Drain();
    EXPECT_TRUE(engine_.Audio(0).Loaded().empty()); // nothing plays on the idle line
}

TEST_F(CallFlow, KeysFromFxsAreIgnored) {
    StartConsole();
    // Channel 2 is an FXS port, so its digits must not move it through a menu.
    Key(2, '1');
    EXPECT_EQ(Position(2), "");
}

TEST_F(CallFlow, CloseEndsRecordingsAndDeletesRows) {
    Config("REC_MSG_SAVE_PATH", home_.File("msgs/"));
    StartConsole();
    Call(0, "100");
    // Key 3 enters voice mail and 9 starts the recording, so a recording is running when the
    // console closes.
    Key(0, '3');
    Key(0, '9');
    engine_.Audio(0).ClearCalls();
    EXPECT_EQ(console_->Close(), IvrConsole::CloseResult::Closed);
    EXPECT_TRUE(engine_.Closed());
    // Closing ends the recording without the Stop and Close that a hang-up sends to the audio.
    EXPECT_EQ(engine_.Audio(0).Calls(), (std::vector<std::string>{"RecStop"}));
    EXPECT_EQ(Calls().Texts().Rows(), 0);
    EXPECT_FALSE(console_->IsOpen());
}

} // namespace
} // namespace ivr::test
