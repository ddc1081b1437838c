// SPDX-License-Identifier: Apache-2.0
// Voice mail: the caller records a known signal and hears it back; the message
// file is named by caller number and time and decodes (with libsndfile) to
// what was spoken within the losses of G.711 and IMA ADPCM, and ends where the
// caller's '#' began. A caller who hangs up while recording leaves a complete
// file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <regex>
#include <thread>

#include "installation.h"

namespace e2e {
namespace {

constexpr int kSpeechMs = 2000;
// The likeness is measured over the speech after its first 300 ms: the start
// of a recording can lose the first blocks after the key (reported apart).
constexpr size_t kSkipSamples = 2400;

// Waits, with a generous bound, until the file is a finished wave file.
testing::AssertionResult WaitComplete(const std::string& path) {
    std::string why;
    const auto deadline = Clock::now() + 10s;
    while (!WaveComplete(path, why)) {
        if (Clock::now() > deadline)
            return testing::AssertionFailure() << path << ": " << why;
        std::this_thread::sleep_for(20ms);
    }
    return testing::AssertionSuccess();
}

// The caller's number, then MMDDhhmmss within a few minutes of now, then ".wav".
testing::AssertionResult NamedByCallerAndTime(const std::string& path, const std::string& number) {
    const std::string name = std::filesystem::path(path).filename().string();
    std::smatch m;
    const std::regex pattern(number + "([0-9]{2})([0-9]{2})([0-9]{2})([0-9]{2})([0-9]{2})\\.wav");
    if (!std::regex_match(name, m, pattern))
        return testing::AssertionFailure() << "message file name " << name;
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    t.tm_mon = std::stoi(m[1]) - 1;
    t.tm_mday = std::stoi(m[2]);
    t.tm_hour = std::stoi(m[3]);
    t.tm_min = std::stoi(m[4]);
    t.tm_sec = std::stoi(m[5]);
    t.tm_isdst = -1;
    const double apart = std::difftime(now, std::mktime(&t));
    if (apart < -60 || apart > 300)
        return testing::AssertionFailure() << name << " is " << apart << " s away from now";
    return testing::AssertionSuccess();
}

class EndToEndVoiceMail : public testing::Test {
  protected:
    void SetUp() override {
        Install(rig);
        speechPath = rig.Folder() + "/prompts/speech.wav";
        ASSERT_TRUE(WritePcm8k(speechPath, speech));
        ASSERT_TRUE(rig.Start({"OOOOOOOO"}));
    }

    std::string StartRecording(int ch, const std::string& heardName) {
        return e2e::StartRecording(rig, ch, kListedCaller, heardName);
    }

    Rig rig;
    std::vector<int16_t> speech = Sweep(300, 3400, kSpeechMs);
    std::string speechPath;
};

TEST_F(EndToEndVoiceMail, RecordListenAndLeave) {
    const int ch = 1;
    const std::string message = StartRecording(ch, "voicemail");
    ASSERT_FALSE(message.empty());
    // Pacing: the engine keeps the key's own tone out of the recording; the
    // far end speaks once the key '9' is over.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(rig.Ok("say 1 " + speechPath));
    // Pacing, not a check: the far end speaks for kSpeechMs.
    std::this_thread::sleep_for(std::chrono::milliseconds(kSpeechMs + 300));
    size_t from = rig.DeskLog().Size();
    rig.Press(ch, "#");
    ASSERT_TRUE(rig.WaitPromptEnd(ch, "vm_end", from)) << rig.Report();
    from = rig.DeskLog().Size();
    rig.Press(ch, "0");
    ASSERT_TRUE(rig.WaitDesk(ch, "prompt end " + message, from)) << rig.Report();
    from = rig.DeskLog().Size();
    rig.Press(ch, "*");
    ASSERT_TRUE(rig.WaitPromptEnd(ch, "root", from)) << "'*' did not lead back to the root\n" << rig.Report();
    const auto samples = rig.StopListening(ch, "voicemail");
    const size_t events = rig.Events().Size();
    ASSERT_TRUE(rig.Ok("hangup 1"));
    EXPECT_TRUE(rig.WaitEvent("released", ch, events));

    const auto heard = rig.Analyse(samples);
    const std::vector<std::string> expected = {"root", "vm_start", "vm_end", "root"};
    ASSERT_EQ(Rig::Names(heard), expected) << Rig::Describe(heard);

    EXPECT_TRUE(NamedByCallerAndTime(message, kListedCaller));
    ASSERT_TRUE(WaitComplete(message));
    // Personal data: the owner writes, the group reads, nobody else.
    const auto mode = std::filesystem::status(message).permissions();
    EXPECT_EQ(mode & std::filesystem::perms::all, std::filesystem::perms::owner_read |
                                                      std::filesystem::perms::owner_write |
                                                      std::filesystem::perms::group_read);
    const auto info = Inspect(message);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->rate, 8000);
    EXPECT_EQ(info->channels, 1);
    const auto decoded = ReadMono8k(message);
    ASSERT_TRUE(decoded);
    std::vector<float> reference(speech.size());
    std::transform(speech.begin(), speech.end(), reference.begin(), [](int16_t s) { return s / 32768.0f; });

    // The message file: one pass through G.711 and the IMA ADPCM coder.
    const std::span<const float> tail(reference.data() + kSkipSamples, reference.size() - kSkipSamples);
    ASSERT_GT(decoded->size(), tail.size());
    const Likeness file = Compare(tail, *decoded, decoded->size() - tail.size());
    // Where the speech begins in the file, and where the file's sound begins.
    const long speechAt = static_cast<long>(file.lag) - static_cast<long>(kSkipSamples);
    const auto firstLoud =
        std::find_if(decoded->begin(), decoded->end(), [](float v) { return std::fabs(v) > kSilence; });
    const long lostMs = std::max(0L, (static_cast<long>(firstLoud - decoded->begin()) - speechAt) / 8);
    std::printf(
        "voice mail: message file correlation %.4f, SNR %.1f dB (over the speech from %.0f ms on); speech "
        "missing at the file's start: %ld ms\n",
        file.correlation, file.snrDb, kSkipSamples / 8.0, lostMs);
    RecordProperty("message_start_lost_ms", static_cast<int>(lostMs));
    RecordProperty("message_correlation", std::to_string(file.correlation));
    RecordProperty("message_snr_db", std::to_string(file.snrDb));
    EXPECT_GT(file.correlation, 0.95);
    EXPECT_GT(file.snrDb, 12.0);

    // What the caller heard of it: between the end prompt and the root.
    const auto playedFrom = static_cast<size_t>((heard[2].beginMs + heard[2].ms) * 8);
    const auto playedTo = static_cast<size_t>(heard[3].beginMs * 8);
    ASSERT_GT(playedTo, playedFrom + tail.size());
    const std::span<const float> played(samples.data() + playedFrom, playedTo - playedFrom);
    const Likeness back = Compare(tail, played, played.size() - tail.size());
    std::printf("voice mail: played back correlation %.4f, SNR %.1f dB\n", back.correlation, back.snrDb);
    RecordProperty("playback_snr_db", std::to_string(back.snrDb));
    // A second pass through G.711 and the coder, and the play path: a late
    // play block (a hole) costs likeness but not the message.
    EXPECT_GT(back.correlation, 0.75);
}

// The caller presses '#' as the speech ends, or while still speaking: the
// message ends where the key began, with none of its tone, and keeps the
// speech before it.
TEST_F(EndToEndVoiceMail, MessageEndsWhereTheEndKeyBegan) {
    struct Case {
        int ch;
        int keyAfterMs; // from the start of the speech
    };
    for (const Case c : {Case{3, kSpeechMs}, Case{4, kSpeechMs - 150}}) {
        SCOPED_TRACE(testing::Message() << "key " << c.keyAfterMs << " ms into the speech");
        const std::string message = StartRecording(c.ch, "key" + std::to_string(c.ch));
        ASSERT_FALSE(message.empty());
        // Pacing: the far end speaks once the key '9' is over, then presses '#'.
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(rig.Ok("say " + std::to_string(c.ch) + " " + speechPath));
        std::this_thread::sleep_for(std::chrono::milliseconds(c.keyAfterMs));
        const size_t from = rig.DeskLog().Size();
        rig.Press(c.ch, "#");
        ASSERT_TRUE(rig.WaitPromptEnd(c.ch, "vm_end", from)) << rig.Report();
        rig.StopListening(c.ch, "key" + std::to_string(c.ch));
        const size_t events = rig.Events().Size();
        ASSERT_TRUE(rig.Ok("hangup " + std::to_string(c.ch)));
        EXPECT_TRUE(rig.WaitEvent("released", c.ch, events));
        ASSERT_TRUE(WaitComplete(message));
        const auto decoded = ReadMono8k(message);
        ASSERT_TRUE(decoded);
        const int keyMs = HashKeyMs(*decoded);
        std::printf("voice mail: key tone left in a message ended %d ms into the speech: %d ms\n",
                    c.keyAfterMs, keyMs);
        EXPECT_EQ(keyMs, 0);
        // The speech up to a little before the key is all there.
        std::vector<float> reference(speech.size());
        std::transform(speech.begin(), speech.end(), reference.begin(),
                       [](int16_t s) { return s / 32768.0f; });
        const size_t keptTo = static_cast<size_t>(c.keyAfterMs - 150) * 8;
        const std::span<const float> before(reference.data() + keptTo - 4000, 4000);
        ASSERT_GT(decoded->size(), before.size());
        EXPECT_GT(Compare(before, *decoded, decoded->size() - before.size()).correlation, 0.95);
    }
}

TEST_F(EndToEndVoiceMail, HangUpWhileRecordingLeavesACompleteFile) {
    const int ch = 2;
    const std::string message = StartRecording(ch, "hangup");
    ASSERT_FALSE(message.empty());
    ASSERT_TRUE(rig.Ok("say 2 " + speechPath));
    // Pacing: hang up in the middle of the speech.
    std::this_thread::sleep_for(std::chrono::milliseconds(kSpeechMs / 2));
    const size_t events = rig.Events().Size();
    ASSERT_TRUE(rig.Ok("hangup 2"));
    ASSERT_TRUE(rig.WaitEvent("released", ch, events)) << rig.Report();
    ASSERT_TRUE(WaitComplete(message)) << rig.Report();
    EXPECT_TRUE(NamedByCallerAndTime(message, kListedCaller));
    const auto decoded = ReadMono8k(message);
    ASSERT_TRUE(decoded);
    // At least the part of the speech before the hang-up is in it.
    EXPECT_GT(decoded->size(), speech.size() / 4);
}

} // namespace
} // namespace e2e
