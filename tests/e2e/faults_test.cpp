// SPDX-License-Identifier: Apache-2.0
// Faults on the real programs: voice-mail messages of one second that must
// not overwrite each other, ivrdesk killed in the middle of a recording, a
// full disk and an unusable messages folder, a prompt that is a FIFO, and a
// tree entry with an empty key.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "installation.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kSpeechMs = 2500;

// The path after `tag` in the console line `index`.
std::string PathAfter(Rig& rig, size_t index, const std::string& tag) {
    const std::string text = rig.DeskLog().At(index).text;
    const auto at = text.find(tag);
    if (at == std::string::npos)
        return {};
    const std::string rest = text.substr(at + tag.size());
    return rest.substr(0, rest.find(": ")); // a failure line goes on with ": cause"
}

// Replaces one Config.ini key that Install wrote.
void SetConfig(Rig& rig, const std::string& key, const std::string& value) {
    std::ifstream in(rig.Home() + "Config.ini");
    std::stringstream text;
    text << in.rdbuf();
    const std::string changed =
        std::regex_replace(text.str(), std::regex("(^|\n)" + key + "=[^\n]*"), "$1" + key + "=" + value);
    std::ofstream(rig.Home() + "Config.ini", std::ios::trunc) << changed;
}

class EndToEndFaults : public testing::Test {
  protected:
    void SetUp() override {
        Install(rig);
        speechPath = rig.Folder() + "/prompts/speech.wav";
        ASSERT_TRUE(WritePcm8k(speechPath, Sweep(300, 3400, kSpeechMs)));
    }

    // Calls `ch` and walks into voice mail.
    testing::AssertionResult EnterVoiceMail(int ch, const std::string& number) {
        size_t from = rig.DeskLog().Size();
        if (auto r = rig.Call(ch, number, "ch" + std::to_string(ch)); !r)
            return r;
        if (!rig.WaitPromptEnd(ch, "root", from))
            return testing::AssertionFailure() << "no root prompt\n" << rig.Report();
        from = rig.DeskLog().Size();
        rig.Press(ch, "3");
        if (!rig.WaitPromptEnd(ch, "vm_start", from))
            return testing::AssertionFailure() << "no voice-mail prompt\n" << rig.Report();
        return testing::AssertionSuccess();
    }

    // Presses '9' and returns the console's "recording start" path.
    std::string Record(int ch) {
        const size_t from = rig.DeskLog().Size();
        rig.Press(ch, "9");
        const auto started = rig.WaitDesk(ch, "recording start ", from);
        EXPECT_TRUE(started) << rig.Report();
        return started ? PathAfter(rig, *started, "recording start ") : std::string();
    }

    Rig rig;
    std::string speechPath;
};

// Two callers with one number start recording at the same moment: two
// files, each a valid wave with its caller's audio, named in the layout of
// the Recording Messages dialog (a clash adds "_2" to the number part).
TEST_F(EndToEndFaults, MessagesOfOneSecondKeepFilesOfTheirOwn) {
    ASSERT_TRUE(rig.Start({"OOOOOOOO"}));
    ASSERT_TRUE(EnterVoiceMail(1, kListedCaller));
    ASSERT_TRUE(EnterVoiceMail(2, kListedCaller));
    const size_t from = rig.DeskLog().Size();
    rig.Press(1, "9");
    rig.Press(2, "9");
    const auto first = rig.WaitDesk(1, "recording start ", from);
    const auto second = rig.WaitDesk(2, "recording start ", from);
    ASSERT_TRUE(first && second) << rig.Report();
    const std::string a = PathAfter(rig, *first, "recording start ");
    const std::string b = PathAfter(rig, *second, "recording start ");
    ASSERT_NE(a, b);
    ASSERT_TRUE(rig.Ok("say 1 " + speechPath));
    ASSERT_TRUE(rig.Ok("say 2 " + speechPath));
    // Pacing: both callers speak; the keys follow their speech.
    std::this_thread::sleep_for(std::chrono::milliseconds(kSpeechMs + 300));
    for (int ch : {1, 2}) {
        const size_t at = rig.DeskLog().Size();
        rig.Press(ch, "#");
        ASSERT_TRUE(rig.WaitPromptEnd(ch, "vm_end", at)) << rig.Report();
    }
    const std::regex layout(std::string(kListedCaller) + "(_[0-9]+)?[0-9]{10}\\.wav");
    for (const std::string& path : {a, b}) {
        EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(), layout)) << path;
        const auto info = Inspect(path);
        ASSERT_TRUE(info) << path;
        EXPECT_GT(info->frames, 8000) << path;
    }
    const std::string na = fs::path(a).filename().string(), nb = fs::path(b).filename().string();
    const auto time = [](const std::string& n) { return n.substr(n.size() - 14); };
    if (time(na) == time(nb))
        EXPECT_TRUE(na.find("_2") != std::string::npos || nb.find("_2") != std::string::npos)
            << na << " " << nb;
    else
        std::printf("faults: the two recordings started in different seconds (%s, %s)\n", na.c_str(),
                    nb.c_str());
}

// SIGKILL of ivrdesk two and a half seconds into a recording: libsndfile
// reads the message's audio up to the last header update, not 0 frames.
TEST_F(EndToEndFaults, KilledMidRecordingLeavesReadableAudio) {
    ASSERT_TRUE(rig.Start({"OOOOXXXX"}));
    ASSERT_TRUE(EnterVoiceMail(1, kListedCaller));
    const std::string message = Record(1);
    ASSERT_FALSE(message.empty());
    ASSERT_TRUE(rig.Ok("say 1 " + speechPath));
    // Pacing: the caller speaks for 2.5 s before the console dies.
    std::this_thread::sleep_for(std::chrono::milliseconds(kSpeechMs));
    ASSERT_EQ(kill(rig.Desk().Pid(), SIGKILL), 0);
    rig.Desk().Stop();
    const auto info = Inspect(message);
    ASSERT_TRUE(info) << message << " does not open in libsndfile";
    EXPECT_EQ(info->rate, 8000);
    EXPECT_GE(info->frames, 15 * 505) << "less than the first second of the message";
    const auto decoded = ReadMono8k(message);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(static_cast<int64_t>(decoded->size()), info->frames);
}

// Full disk (a file-size limit of 16 KiB on ivrdesk: 63 coded blocks, about
// 4 s): the writes fail mid-message; the console logs the path and the cause
// and the caller hears the error prompt, not the end prompt; the file is a
// valid wave of the blocks written.
TEST_F(EndToEndFaults, FullDiskIsReportedAndTheFileStaysValid) {
    rig.LimitDeskFileSize(16384);
    ASSERT_TRUE(rig.Start({"OOOOXXXX"}));
    ASSERT_TRUE(EnterVoiceMail(1, kListedCaller));
    const std::string message = Record(1);
    ASSERT_FALSE(message.empty());
    // Pacing: the recording outgrows the limit after about 4 s.
    std::this_thread::sleep_for(5s);
    const size_t from = rig.DeskLog().Size();
    rig.Press(1, "#");
    const auto failed = rig.WaitDesk(1, "recording failed " + message + ": File too large", from);
    ASSERT_TRUE(failed) << rig.Report();
    ASSERT_TRUE(rig.WaitPromptEnd(1, "error", from)) << rig.Report();
    EXPECT_FALSE(rig.WaitDesk(1, "prompt start " + rig.P("vm_end").path, from, 0ms));
    EXPECT_FALSE(rig.WaitDesk(1, "recording end", from, 0ms));
    const auto info = Inspect(message);
    ASSERT_TRUE(info) << message;
    EXPECT_EQ(info->frames, (16384 - 60) / 256 * 505);
    std::string why;
    EXPECT_TRUE(WaveComplete(message, why)) << why;
}

// A messages folder that cannot be made: no file, the cause logged, the
// error prompt heard.
TEST_F(EndToEndFaults, UnusableMessagesFolderIsReported) {
    std::ofstream(rig.Home() + "blocker") << "a file where a folder should be";
    SetConfig(rig, "REC_MSG_SAVE_PATH", rig.Home() + "blocker/messages/");
    ASSERT_TRUE(rig.Start({"OOOOXXXX"}));
    ASSERT_TRUE(EnterVoiceMail(1, kListedCaller));
    const size_t from = rig.DeskLog().Size();
    rig.Press(1, "9");
    const auto failed = rig.WaitDesk(1, "recording failed " + rig.Home() + "blocker/messages/", from);
    ASSERT_TRUE(failed) << rig.Report();
    EXPECT_NE(rig.DeskLog().At(*failed).text.find(": Not a directory"), std::string::npos)
        << rig.DeskLog().At(*failed).text;
    EXPECT_TRUE(rig.WaitPromptEnd(1, "error", from)) << rig.Report();
    EXPECT_FALSE(rig.WaitDesk(1, "recording start", from, 0ms));
}

// A menu prompt that names a FIFO: the load is refused at once, the caller
// goes on through the menu, other lines keep working, and SIGTERM still ends
// ivrdesk cleanly (the rig checks its exit).
TEST_F(EndToEndFaults, FifoPromptDoesNotStopTheConsole) {
    const std::string fifo = rig.Folder() + "/prompts/fifo.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    rig.WriteTrees({"[Template] ", "0=" + rig.P("root").path, "1=" + fifo, "2=" + rig.P("n1").path});
    ASSERT_TRUE(rig.Start({"OOOOXXXX"}));
    size_t from = rig.DeskLog().Size();
    ASSERT_TRUE(rig.Call(1, kListedCaller, "fifo"));
    ASSERT_TRUE(rig.WaitPromptEnd(1, "root", from)) << rig.Report();
    from = rig.DeskLog().Size();
    rig.Press(1, "1");
    ASSERT_TRUE(rig.WaitDesk(1, "prompt end " + fifo, from)) << rig.Report();
    from = rig.DeskLog().Size();
    rig.Press(1, "*");
    ASSERT_TRUE(rig.WaitPromptEnd(1, "root", from)) << "keys stopped after the FIFO\n" << rig.Report();
    from = rig.DeskLog().Size();
    ASSERT_TRUE(rig.Call(2, kListedCaller, "other"));
    ASSERT_TRUE(rig.WaitPromptEnd(2, "root", from)) << "a new call got no menu\n" << rig.Report();
}

// A tree line with an empty key no longer becomes the root: the caller
// hears the real root, and the console names the ignored line.
TEST_F(EndToEndFaults, EmptyTreeKeyIsIgnoredAndReported) {
    rig.WriteTrees(
        {"[Template] ", "=" + rig.P("error").path, "0=" + rig.P("root").path, "1=" + rig.P("n1").path});
    ASSERT_TRUE(rig.Start({"OOOOXXXX"}));
    const auto warned = rig.Desk().Errors().WaitForText("LC_IVR.ini line 2: ignored entry '=", 0, 5s);
    EXPECT_TRUE(warned) << rig.Report();
    size_t from = rig.DeskLog().Size();
    ASSERT_TRUE(rig.Call(1, kListedCaller, "emptykey"));
    ASSERT_TRUE(rig.WaitPromptEnd(1, "root", from)) << rig.Report();
    from = rig.DeskLog().Size();
    rig.Press(1, "1");
    EXPECT_TRUE(rig.WaitPromptEnd(1, "n1", from)) << rig.Report();
}

} // namespace
} // namespace e2e
