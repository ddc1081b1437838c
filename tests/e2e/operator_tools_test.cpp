// SPDX-License-Identifier: Apache-2.0
// The operator's audio tools on the real engine over linecard-sim: a caller
// leaves a voice mail on line 1; then a console in this process (the
// headless one has ended) opens Recording Messages, and the set on FXS port
// 5 hears the message (Pause, then Play resumes near where it paused;
// hanging up stops it within one timer period; once heard, message waiting
// goes out on the set); a pause loses nothing of the message. Record
// Operation records a
// tone spoken into the set as an IMA ADPCM wave over the old prompt of that
// name (the operator ends it with a key on the set, which the recording
// does not keep) and plays it back on the set.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "call_log_seen.h"
#include "console_here.h"
#include "installation.h"
#include "rec_messages.h"
#include "record_operation.h"
#include "tool_texts.h"

namespace e2e {
namespace {

constexpr int kSet = 5;        // 1-based, as the simulator names it
constexpr int kSetChannel = 4; // 0-based, as the console does
constexpr int kSpeechMs = 2000;
constexpr size_t kBlock = 505; // samples of one IMA ADPCM block

class EndToEndOperatorTools : public testing::Test {
  protected:
    void SetUp() override {
        Install(rig, {kSet}); // the set is extension 21: it shows message waiting
        ASSERT_TRUE(WritePcm8k(rig.Folder() + "/prompts/speech.wav", speech));
        ASSERT_TRUE(rig.Start({"OOOOSSSS"}));
    }
    void TearDown() override { console.reset(); }

    // A voice mail of the speech from a call on line 1; returns its path.
    std::string LeaveVoiceMail() {
        size_t from = rig.DeskLog().Size();
        EXPECT_TRUE(rig.Call(1, kListedCaller, "caller"));
        EXPECT_TRUE(rig.WaitPromptEnd(1, "root", from)) << rig.Report();
        from = rig.DeskLog().Size();
        rig.Press(1, "3");
        EXPECT_TRUE(rig.WaitPromptEnd(1, "vm_start", from)) << rig.Report();
        from = rig.DeskLog().Size();
        rig.Press(1, "9");
        const auto started = rig.WaitDesk(1, "recording start ", from);
        EXPECT_TRUE(started) << rig.Report();
        if (!started)
            return {};
        const std::string line = rig.DeskLog().At(*started).text;
        const std::string path = line.substr(line.find("recording start ") + 16);
        // Pacing: the far end speaks once the key is over, for kSpeechMs.
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(rig.Ok("say 1 " + rig.Folder() + "/prompts/speech.wav"));
        std::this_thread::sleep_for(std::chrono::milliseconds(kSpeechMs + 300));
        from = rig.DeskLog().Size();
        rig.Press(1, "#");
        EXPECT_TRUE(rig.WaitPromptEnd(1, "vm_end", from)) << rig.Report();
        rig.StopListening(1, "caller");
        const size_t events = rig.Events().Size();
        EXPECT_TRUE(rig.Ok("hangup 1"));
        EXPECT_TRUE(rig.WaitEvent("released", 1, events));
        // Once the console has logged the call, the new message lights the set.
        const auto mwi = rig.WaitEvent("mwi", kSet, events, 20s);
        EXPECT_TRUE(mwi) << "the new message lit no message waiting\n" << rig.Report();
        if (mwi) {
            EXPECT_EQ(rig.Events().At(*mwi).text, "mwi 5 on");
        }
        return path;
    }

    testing::AssertionResult OpenConsoleHere() { return here.Open(rig); }
    static testing::AssertionResult TickUntil(ivr::tools::FxsPanel& fxs, const std::string& status) {
        return ConsoleHere::TickUntil(fxs, status);
    }

    // Lifts the set and lets the timer see it.
    testing::AssertionResult Lift(ivr::tools::FxsPanel& fxs) {
        const size_t events = rig.Events().Size();
        if (auto r = rig.Ok("lift " + std::to_string(kSet)); !r)
            return r;
        if (!rig.WaitEvent("answered", kSet, events))
            return testing::AssertionFailure() << "the set was not lifted\n" << rig.Report();
        return TickUntil(fxs, "Offhook");
    }

    testing::AssertionResult WaitPlayed() { return here.WaitPlayed(kSetChannel); }

    Rig rig;
    std::vector<int16_t> speech = Sweep(300, 3400, kSpeechMs);
    ConsoleHere here;
    ivr::test::FakeMessages& messages = here.messages;
    std::unique_ptr<ivr::IvrConsole>& console = here.console;
    std::unique_ptr<ivr::tools::ConsolePorts>& ports = here.ports;
};

// The longest silent stretch of heard[first loud sample, limit): the pause.
struct Silence {
    size_t end = 0;
    size_t samples = 0;
};
Silence LongestSilence(const std::vector<float>& heard, size_t limit) {
    Silence best;
    size_t run = 0;
    const auto first =
        std::find_if(heard.begin(), heard.end(), [](float v) { return std::fabs(v) > kSilence; });
    for (size_t i = static_cast<size_t>(first - heard.begin()); i < std::min(limit, heard.size()); ++i) {
        run = std::fabs(heard[i]) <= kSilence ? run + 1 : 0;
        if (run > best.samples)
            best = {i + 1, run};
    }
    return best;
}

TEST_F(EndToEndOperatorTools, MessagePlaysOnTheSetPausesResumesAndStopsOnHangUp) {
    const std::string message = LeaveVoiceMail();
    ASSERT_FALSE(message.empty());
    ASSERT_TRUE(OpenConsoleHere());
    {
        std::ofstream damaged(rig.Home() + "messages/damaged.wav");
        damaged << "RIFF, but nothing of a wave after it";
    }
    KeepEverything trash;
    ivr::tools::CallLogSeen seen(console->CallLog());
    ivr::tools::RecMessagesModel dialog({*ports, console->Config(), messages, trash});
    dialog.SetObserver(&seen);
    ASSERT_EQ(dialog.Messages().size(), 2u);
    EXPECT_EQ(dialog.Messages()[1].file, "damaged.wav");
    EXPECT_EQ(dialog.Folder() + dialog.Messages()[0].file, message);
    EXPECT_EQ(dialog.Messages()[0].telNumber, kListedCaller);
    ASSERT_EQ(dialog.Fxs().Rows().size(), 4u);
    ASSERT_EQ(dialog.Fxs().Rows()[0].channel, kSetChannel);
    ASSERT_TRUE(Lift(dialog.Fxs()));

    // A damaged file plays nothing, and the operator is told.
    dialog.Play(1, 0);
    ASSERT_EQ(messages.All().size(), 1u);
    EXPECT_EQ(messages.All()[0].text, ivr::tools::kCannotOpen);
    EXPECT_TRUE(ports->Audio(kSetChannel)->IsPlayFinished());

    ASSERT_TRUE(rig.Ok("listen 5 " + rig.HeardPath("set")));
    const size_t beforePlay = rig.Events().Size();
    dialog.Play(0, 0);
    // Pacing: pause in the middle of the speech, and stay paused for 1 s.
    std::this_thread::sleep_for(1300ms);
    dialog.Pause(0);
    const uint32_t paused = dialog.Fxs().PausePos(kSetChannel);
    std::this_thread::sleep_for(1000ms);
    dialog.Play(0, 0);
    ASSERT_TRUE(WaitPlayed());
    const auto heard = rig.StopListening(kSet, "set");
    EXPECT_EQ(messages.All().size(), 1u);

    const auto file = ReadMono8k(message);
    ASSERT_TRUE(file);
    ASSERT_GT(paused, 4000u + kBlock);
    ASSERT_LT(paused + 4000, file->size());
    // What the set heard after the pause is the message from the paused
    // position on: one more pass through G.711 than the file.
    const std::span<const float> after(file->data() + paused, 4000);
    ASSERT_GT(heard.size(), after.size());
    const Likeness resumed = Compare(after, heard, heard.size() - after.size());
    // The pause: the longest silence up to just after where the resumed part was found.
    const Silence pause = LongestSilence(heard, resumed.lag + kBlock + 3 * 160);
    const size_t pauseEnd = pause.end;
    const long offset = static_cast<long>(resumed.lag) - static_cast<long>(pauseEnd);
    std::printf("operator tools: message after the pause correlation %.4f, SNR %.1f dB; pause heard %zu ms; "
                "resumed %ld samples from its end\n",
                resumed.correlation, resumed.snrDb, pause.samples / 8, offset);
    EXPECT_GT(resumed.correlation, 0.75);
    EXPECT_GT(pause.samples, 4000u) << "the set heard no pause of 1 s";
    // Play resumes at the paused block: within one ADPCM block and a few
    // 20 ms play blocks of where the silence ends.
    EXPECT_LT(std::labs(offset), static_cast<long>(kBlock + 3 * 160));
    // And the part before the pause is the message's start.
    const size_t beforeAt = paused - 4000 - kBlock;
    const std::span<const float> before(file->data() + beforeAt, 3000);
    const Likeness start = Compare(before, heard, pauseEnd);
    EXPECT_GT(start.correlation, 0.75);
    EXPECT_LT(start.lag, pauseEnd);
    // Nothing is lost across the pause: the file's position where the set
    // fell silent and where it went on again differ by less than one play
    // block. Resuming may repeat up to the coded block that holds the pause
    // position (a seek in an ADPCM wave lands on a whole coded block).
    const long silentAt = static_cast<long>(pauseEnd - pause.samples) -
                          (static_cast<long>(start.lag) - static_cast<long>(beforeAt));
    const long resumedAt =
        static_cast<long>(pauseEnd) - (static_cast<long>(resumed.lag) - static_cast<long>(paused));
    const long lost = resumedAt - silentAt;
    std::printf("operator tools: Pause at %ld samples, Play on at %ld: %ld samples lost\n", silentAt,
                resumedAt, lost);
    RecordProperty("pause_lost_samples", static_cast<int>(lost));
    EXPECT_LT(lost, 160);
    EXPECT_GT(lost, -static_cast<long>(kBlock + 160));

    // Hanging up the set: the timer's next period stops the playback.
    dialog.Stop(0);
    dialog.Play(0, 0);
    ASSERT_FALSE(ports->Audio(kSetChannel)->IsPlayFinished());
    ASSERT_TRUE(rig.Ok("hook 5"));
    ASSERT_TRUE(TickUntil(dialog.Fxs(), "Hangup"));
    EXPECT_TRUE(ports->Audio(kSetChannel)->IsPlayFinished());

    // The message was heard: message waiting goes out on the set.
    const auto off = rig.WaitEvent("mwi", kSet, beforePlay);
    ASSERT_TRUE(off) << "message waiting stayed on\n" << rig.Report();
    EXPECT_EQ(rig.Events().At(*off).text, "mwi 5 off");
    EXPECT_EQ(console->CallLog()->NewMessages(), 0);
}

TEST_F(EndToEndOperatorTools, RecordsAToneFromTheSetAndPlaysItBack) {
    ASSERT_TRUE(OpenConsoleHere());
    const std::string folder = rig.Home() + "prompts/";
    std::filesystem::create_directories(folder);
    {
        std::ofstream old(folder + "greeting.wav");
        old << "the old prompt";
    }
    ivr::tools::RecordOperationModel dialog({*ports, console->Config(), messages});
    dialog.ChooseFolder(folder);
    ASSERT_TRUE(Lift(dialog.Fxs()));

    dialog.Rec("greeting", 0);
    ASSERT_EQ(dialog.Recording(kSetChannel), folder + "greeting.wav");
    const Prompt& tone = rig.P("set_talk");
    ASSERT_TRUE(rig.Ok("say 5 " + tone.path));
    // Pacing: the set speaks for the tone's length, then the operator ends
    // with a key on the set before pressing Finish.
    std::this_thread::sleep_for(std::chrono::milliseconds(tone.ms + 300));
    ASSERT_TRUE(rig.Ok("dtmf 5 #"));
    std::this_thread::sleep_for(500ms);
    dialog.Finish(0);
    EXPECT_TRUE(messages.All().empty());

    const std::string path = folder + "greeting.wav";
    const auto info = Inspect(path);
    ASSERT_TRUE(info) << "the recording is not a readable wave file";
    EXPECT_EQ(info->rate, 8000);
    EXPECT_EQ(info->channels, 1);
    EXPECT_EQ(info->format & SF_FORMAT_SUBMASK, SF_FORMAT_IMA_ADPCM);
    std::string why;
    EXPECT_TRUE(WaveComplete(path, why)) << why;
    const auto recorded = ReadMono8k(path);
    ASSERT_TRUE(recorded);
    const auto inFile = rig.Analyse(*recorded);
    ASSERT_EQ(Rig::Names(inFile), std::vector<std::string>{"set_talk"}) << Rig::Describe(inFile);
    EXPECT_GT(inFile[0].ContentMs(), tone.ms - 200);
    EXPECT_EQ(HashKeyMs(*recorded), 0) << "the key that ended the recording is in it";

    ASSERT_TRUE(rig.Ok("listen 5 " + rig.HeardPath("playback")));
    dialog.PlayFileChosen();
    dialog.Play(path, 0);
    ASSERT_TRUE(WaitPlayed());
    const auto heard = rig.Analyse(rig.StopListening(kSet, "playback"));
    ASSERT_EQ(Rig::Names(heard), std::vector<std::string>{"set_talk"}) << Rig::Describe(heard);
    EXPECT_GT(heard[0].ContentMs(), tone.ms - 200);
}

// The card goes away while a set hears a file: its line becomes "UnReady",
// the timer stops the port, the buttons refuse it and the close still answers.
TEST_F(EndToEndOperatorTools, SimulatorGoneDuringPlayback) {
    ASSERT_TRUE(OpenConsoleHere());
    auto dialog = std::make_unique<ivr::tools::RecordOperationModel>(
        ivr::tools::RecordOperationModel::Deps{*ports, console->Config(), messages});
    ASSERT_TRUE(Lift(dialog->Fxs()));
    const std::string file = rig.Folder() + "/prompts/speech.wav";
    dialog->Play(file, 0);
    ASSERT_FALSE(ports->Audio(kSetChannel)->IsPlayFinished());
    rig.Sim().Stop();
    ASSERT_TRUE(TickUntil(dialog->Fxs(), "UnReady"));
    EXPECT_TRUE(ports->Audio(kSetChannel)->IsPlayFinished());
    dialog->Play(file, 0);
    dialog->Stop(0);
    EXPECT_EQ(messages.All().size(), 2u);
    for (const auto& shown : messages.All())
        EXPECT_EQ(shown.text, ivr::tools::kRightChannel);
    dialog.reset();
    EXPECT_EQ(console->Close(), ivr::IvrConsole::CloseResult::Closed);
}

} // namespace
} // namespace e2e
