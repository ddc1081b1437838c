// SPDX-License-Identifier: Apache-2.0
// The audio never waits for the console or for another card: with the
// console's standard output on a pipe that nobody reads, and with one card
// answering every driver request 800 ms late, the callers of the other lines
// hear their prompts without a hole and their keys still reach the menu.
#include <gtest/gtest.h>

#include <thread>

#include "installation.h"

namespace e2e {
namespace {

// A prompt that plays through the whole of each test.
constexpr double kLongHz = 3220; // 140 Hz above the highest prompt of the installation
constexpr int kLongMs = 16000;
// A hole is a block that came late; one may on a busy machine. A tick that
// waited for the console or a slow card would leave holes of hundreds of ms.
constexpr double kHoleBudgetMs = 60;

void InstallLongRoot(Rig& rig) {
    Install(rig);
    const Prompt& root = rig.AddPrompt("long", kLongHz, kLongMs, WaveKind::Pcm8k);
    rig.WriteTrees({"[Template] ", "0=" + root.path, "1=" + rig.P("n1").path});
}

// The long prompt is heard, then n1 after the key; no hole in either.
void ExpectWholeAndKeyed(const Rig& rig, const std::vector<Heard>& heard, int ch) {
    SCOPED_TRACE("channel " + std::to_string(ch) + ": " + Rig::Describe(heard));
    ASSERT_GE(heard.size(), 2u);
    EXPECT_EQ(heard.front().name, "long");
    EXPECT_EQ(heard.back().name, "n1"); // the key reached the menu
    for (const Heard& h : heard)
        EXPECT_LE(h.holeMs, kHoleBudgetMs) << h.name << " has holes";
    EXPECT_NEAR(heard.back().ContentMs(), rig.P("n1").ms, LengthAllowanceMs(heard.back()));
    Rig::NoteHoles(heard);
}

std::string Number(int ch) {
    return "5550" + std::to_string(100 + ch);
}

// Calls on both cards; the console's output is not read while twelve callers
// press keys as fast as the network sends them (each key is a line of the
// console's log, far more than the pipe and the console's line ring hold)
// and two more lines ring and are answered. Once the pipe is read again the
// console says how many lines it dropped.
TEST(EndToEndRealtime, AStalledConsoleOutputCostsLinesNotAudio) {
    Rig rig;
    InstallLongRoot(rig);
    ASSERT_TRUE(rig.Start({"OOOOOOOO", "OOOOOOOO"}));
    const std::vector<int> listeners = {1, 9};
    const std::vector<int> storms = {2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15};
    std::vector<int> all = listeners;
    all.insert(all.end(), storms.begin(), storms.end());
    const size_t from = rig.Events().Size();
    for (int ch : all)
        ASSERT_TRUE(rig.Ok("ring " + std::to_string(ch) + " " + Number(ch) + " callerid=fsk"));
    for (int ch : all)
        ASSERT_TRUE(rig.WaitEvent("answered", ch, from, 30s)) << "channel " << ch << "\n" << rig.Report();
    for (int ch : listeners)
        ASSERT_TRUE(rig.Ok("listen " + std::to_string(ch) + " " + rig.HeardPath("ch" + std::to_string(ch))));

    rig.Desk().PauseOutput(true);
    std::string keys;
    for (int i = 0; i < 30; ++i)
        keys += "1*";
    for (int ch : storms)
        ASSERT_TRUE(rig.Ok("dtmf " + std::to_string(ch) + " " + keys));
    // New calls meanwhile: their caller ID reaches the console on the tick,
    // which writes no line itself and answers at once.
    const size_t ringFrom = rig.Events().Size();
    for (int ch : {8, 16})
        ASSERT_TRUE(rig.Ok("ring " + std::to_string(ch) + " " + Number(ch) + " callerid=fsk"));
    for (int ch : {8, 16})
        EXPECT_TRUE(rig.WaitEvent("answered", ch, ringFrom, 20s)) << "channel " << ch << " during the stall";
    // The storm lasts its 60 keys of 160 ms; the stall goes on throughout.
    std::this_thread::sleep_for(4s);
    for (int ch : listeners)
        rig.Press(ch, "1");
    std::this_thread::sleep_for(2s); // n1 plays, still with nobody reading
    const size_t beforeResume = rig.DeskLog().Size();
    rig.Desk().PauseOutput(false);
    EXPECT_TRUE(
        rig.DeskLog().WaitForText("activity lines dropped while the output was not read", beforeResume, 15s))
        << rig.Report();

    for (int ch : listeners)
        ExpectWholeAndKeyed(rig, rig.Analyse(rig.StopListening(ch, "ch" + std::to_string(ch))), ch);
}

// Card 2 answers every driver request 800 ms late and its line rings and is
// answered; the caller on card 1 hears the prompt whole and is served a key.
TEST(EndToEndRealtime, ASlowCardHoldsUpNoOtherCardsAudio) {
    Rig rig;
    InstallLongRoot(rig);
    ASSERT_TRUE(rig.Start({"OOOOOOOO", "OXXXXXXX"}, {"--slow-replies", "2:800"}));
    ASSERT_TRUE(rig.Call(1, Number(1), "fast"));
    // While the prompt plays, the slow card's line rings (status changes,
    // lamps) and its caller ID reaches the console on the tick, whose answer
    // goes to the slow card.
    const size_t rung = rig.Events().Size();
    ASSERT_TRUE(rig.Ok("ring 9 " + Number(9) + " callerid=fsk"));
    ASSERT_TRUE(rig.WaitEvent("answered", 9, rung, 30s)) << rig.Report();
    const size_t from = rig.DeskLog().Size();
    rig.Press(1, "1");
    ASSERT_TRUE(rig.WaitPromptEnd(1, "n1", from, 20s)) << rig.Report();
    ExpectWholeAndKeyed(rig, rig.Analyse(rig.StopListening(1, "fast")), 1);
}

} // namespace
} // namespace e2e
