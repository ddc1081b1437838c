// SPDX-License-Identifier: Apache-2.0
// The operator's tools with a SIP phone as the set, on the real programs: a
// caller (baresip) leaves a voice mail and a subscriber (sipp) to the message
// summary of extension 200 is told "Messages-Waiting: yes"; a console
// in this process opens Recording Messages, the operator picks up the set by
// calling from the phone (baresip, registered as 200), hears the message on
// it, hangs up, and the subscriber is told "Messages-Waiting: no". Record Operation then records a tone
// spoken into the phone (ended with the phone's '#' key, which the recording does not keep).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "call_log_seen.h"
#include "console_here.h"
#include "installation.h"
#include "rec_messages.h"
#include "record_operation.h"
#include "sip_sets.h"

namespace e2e {
namespace {

constexpr SetPorts kTools{15660, 15670, 15680};
constexpr int kSetRow = kSetChannel - 1; // 0-based, as the console names it
constexpr int kSpeechMs = 2000;
constexpr int kCallerSilentMs = 6000; // from the call's start: the menu and the keys
constexpr int kPhoneSilentMs = 2500;  // from the pick-up: the operator starts the recording
constexpr int kWatcherPort = 15690;   // sipp's SIP, its media from 15692

class SipOperatorTools : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sets.Open(kTools, true));
        // The phone says its tone once the operator has started a recording.
        phone = sets.Phone(kTools.phone, "200", kSetPassword, "phone");
        const Prompt& tone = rig.P("set_talk");
        phone->SetVoice(Spoken({{0, kPhoneSilentMs}, {tone.hz, tone.ms}, {0, 20000}}));
        ASSERT_TRUE(phone->Start(""));
        ASSERT_TRUE(sets.Registered(*phone, "200"));
        watcher = sets.WatchMessages(kWatcherPort);
        ASSERT_TRUE(sets.peer->Program().Errors().WaitForText("message waiting no (subscription)", 0, 10s))
            << sets.peer->Report() << watcher->Output().Tail(20);
    }

    // A voice mail of the speech from a baresip caller on line 1; its path.
    std::string LeaveVoiceMail() {
        auto caller = sets.Caller(kTools.caller);
        std::vector<int16_t> voice = Spoken({{0, kCallerSilentMs}});
        const std::vector<int16_t> words = Sweep(300, 3400, kSpeechMs);
        voice.insert(voice.end(), words.begin(), words.end());
        voice.resize(voice.size() + 20 * kRate); // baresip ends its call at the end of its voice
        caller->SetVoice(voice);
        const auto called = Clock::now();
        EXPECT_TRUE(caller->Start("sip:100@127.0.0.1:" + std::to_string(kTools.sip)));
        EXPECT_TRUE(rig.WaitPromptEnd(1, "root", 0, 20s)) << sets.peer->Report();
        size_t from = rig.DeskLog().Size();
        EXPECT_TRUE(caller->Command("sndcode 3"));
        EXPECT_TRUE(rig.WaitPromptEnd(1, "vm_start", from)) << sets.peer->Report();
        from = rig.DeskLog().Size();
        EXPECT_TRUE(caller->Command("sndcode 9"));
        const auto started = rig.WaitDesk(1, "recording start ", from);
        EXPECT_TRUE(started) << sets.peer->Report();
        if (!started)
            return {};
        const std::string line = rig.DeskLog().At(*started).text;
        // Pacing: the caller hangs up once it has spoken.
        std::this_thread::sleep_until(called + std::chrono::milliseconds(kCallerSilentMs + kSpeechMs + 300));
        from = rig.DeskLog().Size();
        EXPECT_TRUE(caller->Command("hangup"));
        EXPECT_TRUE(rig.WaitDesk(1, "line Hangup", from, 10s)) << sets.peer->Report();
        return line.substr(line.find("recording start ") + 16);
    }

    // The operator picks up the set: the phone calls in.
    testing::AssertionResult PickUp(ivr::tools::FxsPanel& fxs) {
        if (!phone->Command("dial " + sets.PickUpUri()))
            return testing::AssertionFailure() << "baresip took no dial command";
        return ConsoleHere::TickUntil(fxs, "Offhook");
    }

    Rig rig;
    SipSets sets{rig};
    std::unique_ptr<Baresip> phone;
    std::unique_ptr<ChildProcess> watcher; // sipp, subscribed to the phone's mailbox
    ConsoleHere here;
};

TEST_F(SipOperatorTools, MessageWaitingFollowsAVoiceMailHeardOnThePhoneAndAPromptIsRecordedFromIt) {
    const std::string message = LeaveVoiceMail();
    ASSERT_FALSE(message.empty());
    ASSERT_TRUE(sets.peer->Program().Errors().WaitForText("message waiting yes (subscription)", 0, 20s))
        << "the new message lit no message waiting\n"
        << sets.peer->Report();

    ASSERT_TRUE(here.Open(rig));
    KeepEverything trash;
    ivr::tools::CallLogSeen seen(here.console->CallLog());
    ivr::tools::RecMessagesModel messages({*here.ports, here.console->Config(), here.messages, trash});
    messages.SetObserver(&seen);
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Folder() + messages.Messages()[0].file, message);
    ASSERT_FALSE(messages.Fxs().Rows().empty());
    ASSERT_EQ(messages.Fxs().Rows()[0].channel, kSetRow);
    ASSERT_TRUE(PickUp(messages.Fxs())) << sets.peer->Report() << phone->Log();
    messages.Play(0, 0);
    ASSERT_TRUE(here.WaitPlayed(kSetRow));
    ASSERT_TRUE(phone->Command("hangup"));
    ASSERT_TRUE(ConsoleHere::TickUntil(messages.Fxs(), "Hangup")) << sets.peer->Report();
    // The watcher ends once it was told "yes", then "no".
    for (const auto deadline = Clock::now() + 20s; watcher->Running() && Clock::now() < deadline;)
        std::this_thread::sleep_for(20ms);
    const int watched = watcher->Stop(1000ms);
    EXPECT_TRUE(WIFEXITED(watched) && WEXITSTATUS(watched) == 0)
        << "message waiting stayed on\n"
        << watcher->Output().Tail(20) << sets.peer->Report();
    // What the phone heard is the message: its speech, one more pass through G.711.
    const auto file = ReadMono8k(message);
    const auto heard = phone->Heard();
    ASSERT_TRUE(file && heard) << phone->Log();
    // A part of the speech, which begins after the caller's silence.
    const auto spoke =
        std::find_if(file->begin(), file->end(), [](float v) { return std::fabs(v) > 10 * kSilence; });
    const size_t begin = static_cast<size_t>(spoke - file->begin()) + 2000;
    ASSERT_LT(begin + 4000, file->size());
    const std::span<const float> part(file->data() + begin, 4000);
    ASSERT_GT(heard->size(), part.size());
    const Likeness likeness = Compare(part, *heard, heard->size() - part.size());
    EXPECT_GT(likeness.correlation, 0.75) << "lag " << likeness.lag << ", SNR " << likeness.snrDb;

    // Record Operation records the phone's tone over a prompt of that name.
    const std::string folder = rig.Home() + "prompts/";
    std::filesystem::create_directories(folder);
    ivr::tools::RecordOperationModel record({*here.ports, here.console->Config(), here.messages});
    record.ChooseFolder(folder);
    const auto picked = Clock::now();
    ASSERT_TRUE(PickUp(record.Fxs())) << sets.peer->Report() << phone->Log();
    record.Rec("greeting", 0);
    ASSERT_EQ(record.Recording(kSetRow), folder + "greeting.wav");
    const Prompt& tone = rig.P("set_talk");
    std::this_thread::sleep_until(picked + std::chrono::milliseconds(kPhoneSilentMs + tone.ms + 300));
    ASSERT_TRUE(phone->Command("sndcode #"));
    std::this_thread::sleep_for(500ms); // pacing: the key is over before Finish
    record.Finish(0);
    ASSERT_TRUE(phone->Command("hangup"));
    EXPECT_TRUE(here.messages.All().empty());
    std::string why;
    const std::string path = folder + "greeting.wav";
    ASSERT_TRUE(WaveComplete(path, why)) << why;
    const auto recorded = ReadMono8k(path);
    ASSERT_TRUE(recorded);
    const auto inFile = rig.Analyse(*recorded);
    ASSERT_EQ(Rig::Names(inFile), std::vector<std::string>{"set_talk"}) << Rig::Describe(inFile);
    EXPECT_GT(inFile[0].ContentMs(), tone.ms - 200) << Rig::Describe(inFile);
    EXPECT_EQ(HashKeyMs(*recorded), 0) << "the key that ended the recording is in it";
}

} // namespace
} // namespace e2e
