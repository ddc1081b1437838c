// SPDX-License-Identifier: Apache-2.0
// The Record Operation model: the checks of Rec, Finish and Play, the typed
// name as a file name, the recording under a temporary name renamed on
// Finish, the pause position used once.
#include <gtest/gtest.h>

#include "config_file.h"
#include "config_keys.h"
#include "record_operation.h"
#include "temp_home.h"
#include "tool_fakes.h"
#include "tool_texts.h"

namespace ivr::tools {
namespace {

using test::FakeMessages;
using test::FakePorts;
using test::Texts;

// Tests a model that records prompts from a telephone port into a folder and plays files back. Rec
// writes to a temporary file, and Finish stops the recording and moves it over the final name; a
// second Rec on the port or the end of the model does the same. The fixture stores an old prompt
// and the folder setting before it builds the model. Tests then compare the port's calls, the
// texts shown and the files on disk.
class RecordOperationTest : public testing::Test {
  protected:
    RecordOperationTest() {
        home.Put("prompts/greeting.wav", "old prompt");
        EXPECT_TRUE(config.Write(config_key::kRecordsPath, folder));
        model = std::make_unique<RecordOperationModel>(RecordOperationModel::Deps{ports, config, messages});
    }
    void Lift(int c) { test::Lift(ports, model->Fxs(), c); }
    // The port number here counts from 1, one more than the channel: "greeting" on channel 1
    // becomes ".greeting.wav.2.part" in the prompt folder.
    std::string Temporary(const std::string& name, int port) const {
        return folder + "." + name + ".wav." + std::to_string(port) + ".part";
    }

    test::TempHome home;
    std::string folder = home.File("prompts/");
    ConfigFile config{home.Folder()};
    // Channel 1 is the only FXS, so it is port row 0 in the calls below.
    FakePorts ports{"OS"};
    FakeMessages messages;
    // Last member, so it goes first: its end still finishes a recording through the fakes and the
    // folder.
    std::unique_ptr<RecordOperationModel> model;
};

TEST_F(RecordOperationTest, EmptyNameIsToldFirstInAPlainBox) {
    // The port is missing too, but the single text shows that the name is checked first and ends
    // the call.
    model->Rec("", -1);
    ASSERT_EQ(Texts(messages), (std::vector<std::string>{kInputName}));
    EXPECT_EQ(messages.All()[0].icon, MessageIcon::Plain);
}

TEST_F(RecordOperationTest, NamesThatAreNotAPlainFileNameAreRefused) {
    // With the set off-hook, only the name can be at fault. Nine names must give nine refusals.
    Lift(1);
    for (const std::string name :
         {"a/b", "../greeting", ".hidden", "..", ".", "tab\there", "bell\x07", "del\x7f", "   "})
        model->Rec(name, 0);
    EXPECT_EQ(Texts(messages), (std::vector<std::string>(9, kBadName)));
    EXPECT_TRUE(ports.A(1).Calls().empty());
}

TEST_F(RecordOperationTest, RecAsksForAnOffhookFxsInBothCases) {
    model->Rec("greeting", -1);
    model->Rec("greeting", 0);
    model->Finish(-1);
    // For Finish and Play, an existing port that is on-hook gives kRightChannel, while Rec gives
    // kOffhookFirst in both cases.
    model->Finish(0);
    model->Play("/p.wav", -1);
    model->Play("/p.wav", 0);
    EXPECT_EQ(Texts(messages), (std::vector<std::string>{kOffhookFirst, kOffhookFirst, kOffhookFirst,
                                                         kRightChannel, kOffhookFirst, kRightChannel}));
}

TEST_F(RecordOperationTest, RecordsUnderATemporaryNameAndFinishReplacesTheOldPrompt) {
    Lift(1);
    model->Rec("greeting", 0);
    auto& audio = ports.A(1);
    EXPECT_EQ(audio.Calls(),
              (std::vector<std::string>{"SaveToWaveFile " + Temporary("greeting", 2), "RecStart"}));
    // Recording gives the final path, although the data is still going to the temporary file.
    EXPECT_EQ(model->Recording(1), folder + "greeting.wav");
    // The old prompt stays until the new recording is finished.
    EXPECT_EQ(home.Get("prompts/greeting.wav"), "old prompt");
    // Set by hand so that the check below proves Finish clears it.
    model->Fxs().SetPausePos(1, 505);
    audio.ClearCalls();
    model->Finish(0);
    EXPECT_EQ(audio.Calls(), (std::vector<std::string>{"RecStop"}));
    // Sixty r characters are what the fake records, so the old prompt's text has been replaced.
    EXPECT_EQ(home.Get("prompts/greeting.wav"), std::string(60, 'r'));
    EXPECT_FALSE(std::filesystem::exists(Temporary("greeting", 2)));
    EXPECT_EQ(model->Recording(1), "");
    EXPECT_EQ(model->Fxs().PausePos(1), 0u);
    EXPECT_TRUE(messages.All().empty());
}

TEST_F(RecordOperationTest, ARecordFileThatCannotBeCreatedKeepsTheOldPrompt) {
    Lift(1);
    ports.A(1).Fail("SaveToWaveFile");
    model->Rec("greeting", 0);
    EXPECT_EQ(Texts(messages), (std::vector<std::string>{kCannotCreate}));
    // A failed start leaves the port with no recording, so nothing can later be moved over the old
    // prompt.
    EXPECT_EQ(model->Recording(1), "");
    EXPECT_EQ(home.Get("prompts/greeting.wav"), "old prompt");
    EXPECT_FALSE(std::filesystem::exists(Temporary("greeting", 2)));
}

TEST_F(RecordOperationTest, ARecordingCutShortIsKeptAndTold) {
    Lift(1);
    model->Rec("greeting", 0);
    // The failure is reported only after recording, so what was saved still replaces the old
    // prompt.
    ports.A(1).Fail("RecStop");
    model->Finish(0);
    EXPECT_EQ(Texts(messages), (std::vector<std::string>{kRecordCut}));
    EXPECT_EQ(home.Get("prompts/greeting.wav"), std::string(60, 'r'));
}

TEST_F(RecordOperationTest, ASecondRecKeepsTheFirstRecordingUnderItsName) {
    Lift(1);
    model->Rec("one", 0);
    // No Finish in between: Rec itself completes the first recording on this port before starting
    // the next.
    model->Rec("two", 0);
    EXPECT_TRUE(std::filesystem::exists(folder + "one.wav"));
    EXPECT_EQ(model->Recording(1), folder + "two.wav");
}

TEST_F(RecordOperationTest, ClosingFinishesTheRecordingAndStopsThePort) {
    Lift(1);
    model->Rec("greeting", 0);
    ports.A(1).ClearCalls();
    model.reset();
    // The recording is ended before the port is stopped and closed, and the file then gets its
    // final name.
    EXPECT_EQ(ports.A(1).Calls(), (std::vector<std::string>{"RecStop", "Stop", "Close"}));
    EXPECT_EQ(home.Get("prompts/greeting.wav"), std::string(60, 'r'));
}

TEST_F(RecordOperationTest, PlayWithAnEmptyFileIsToldAndDoesNothingMore) {
    Lift(1);
    model->Play("", 0);
    ASSERT_EQ(Texts(messages), (std::vector<std::string>{kChoosePlay}));
    EXPECT_EQ(messages.All()[0].icon, MessageIcon::Plain);
    EXPECT_TRUE(ports.A(1).Calls().empty());
}

// 7.2: Play consumes the paused position once.
TEST_F(RecordOperationTest, PausedPositionServesOnePlay) {
    Lift(1);
    auto& audio = ports.A(1);
    model->Play("/p.wav", 0);
    audio.SetPosition(1010);
    model->Pause(0);
    EXPECT_EQ(model->Fxs().PausePos(1), 1010u);
    audio.ClearCalls();
    model->Play("/p.wav", 0);
    // The first Play used up 1010, so this one starts at 0.
    model->Play("/p.wav", 0);
    EXPECT_EQ(audio.Calls(), (std::vector<std::string>{"LoadWaveFile /p.wav", "SeekTo 1010", "Play",
                                                       "LoadWaveFile /p.wav", "SeekTo 0", "Play"}));
    model->Fxs().SetPausePos(1, 1010);
    // Choosing a file drops the stored position, so the next Play starts at the beginning.
    model->PlayFileChosen();
    EXPECT_EQ(model->Fxs().PausePos(1), 0u);
}

TEST_F(RecordOperationTest, ChosenFolderIsWrittenWithASlash) {
    // The folder is passed without its final slash, which the model adds before storing it, as
    // file names are appended directly.
    model->ChooseFolder(home.File("new"));
    EXPECT_EQ(model->Folder(), home.File("new/"));
    EXPECT_EQ(config.Read(config_key::kRecordsPath), home.File("new/"));
}

} // namespace
} // namespace ivr::tools
