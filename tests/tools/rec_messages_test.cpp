// SPDX-License-Identifier: Apache-2.0
// The Recording Messages model: the button checks in their order, playing
// from the pause position, the timer, deleting to the trash, the folder key.
#include <gtest/gtest.h>

#include "config_file.h"
#include "config_keys.h"
#include "rec_messages.h"
#include "temp_home.h"
#include "tool_fakes.h"
#include "tool_texts.h"

namespace ivr::tools {
namespace {

using test::FakeMessages;
using test::FakePorts;
using test::Texts;

// Tests the model behind a dialog that lists recorded messages, plays them on a telephone port and
// deletes them. The fixture puts two messages into a temporary folder, writes that folder to the
// config and builds the model on the first Model() call. Play takes a message row and a port row,
// Pause and Stop a port row, while the fakes and the pause positions are addressed by channel.
// Results are read from the fakes' call logs, the message boxes shown and the events this observer
// collects. A Play that is to succeed needs Lift first.
class RecordingObserver : public MessageObserver {
  public:
    void MessagePlayed(const std::string& path, int channel) override {
        events.push_back("played " + path + " " + std::to_string(channel));
    }
    void MessageDeleted(const std::string& path) override { events.push_back("deleted " + path); }
    std::vector<std::string> events;
};

class RecMessagesTest : public testing::Test {
  protected:
    // The string has one letter per channel, counted from 0: with "OOSS", channels 2 and 3 become
    // port rows 0 and 1. Inside this body the name ports means the moved-from parameter, not the
    // member.
    explicit RecMessagesTest(std::string ports = "OOSS") : ports(std::move(ports)) {
        home.Put("messages/55512340502140307.wav", "a");
        home.Put("messages/55598760503091044.wav", "b");
        EXPECT_TRUE(config.Write(config_key::kMessagesPath, folder));
    }
    // Built on demand, so a test can still add files or change the fakes before the model first
    // lists the folder.
    RecMessagesModel& Model() {
        if (!model) {
            model =
                std::make_unique<RecMessagesModel>(RecMessagesModel::Deps{ports, config, messages, trash});
            model->SetObserver(&observer);
        }
        return *model;
    }
    // Lifts the set of channel `c` and lets the dialog's timer see it.
    void Lift(int c) { test::Lift(ports, Model().Fxs(), c); }

    test::TempHome home;
    std::string folder = home.File("messages/");
    ConfigFile config{home.Folder()};
    FakePorts ports;
    FakeMessages messages;
    test::FakeTrash trash;
    RecordingObserver observer;
    // Declared last and so destroyed first: closing the model still calls the ports, which must be
    // alive then.
    std::unique_ptr<RecMessagesModel> model;
};

TEST_F(RecMessagesTest, OpeningListsTheFolderAndTheFxsPorts) {
    auto& m = Model();
    EXPECT_EQ(m.Folder(), folder);
    ASSERT_EQ(m.Messages().size(), 2u);
    // The last ten digits before ".wav" are the time and the rest is the number: 5551234 and
    // 0502140307.
    EXPECT_EQ(m.Messages()[0].telNumber, "5551234");
    EXPECT_EQ(m.Messages()[1].time, "05/03  09:10:44");
    ASSERT_EQ(m.Fxs().Rows().size(), 2u);
    EXPECT_EQ(m.Fxs().Rows()[0].channel, 2);
    EXPECT_EQ(m.Fxs().Rows()[1].status, "Hangup");
}

// Each button's checks in their order: the first failing one shows its
// message with the information icon and ends the handler.
TEST_F(RecMessagesTest, ChecksInOrderWithTheirMessages) {
    auto& m = Model();
    // Message and port are both missing here, yet only the message is asked for, which shows that
    // it is checked first.
    m.Play(-1, -1);
    m.Play(0, -1);
    m.Play(0, 0); // the set is on-hook
    m.Pause(-1);
    // Row 0 exists but is on-hook, which gives kRightChannel; with no row chosen, Pause and Stop
    // give kOffhookFirst.
    m.Pause(0);
    m.Stop(-1);
    m.Stop(1);
    m.Delete({});
    EXPECT_EQ(Texts(messages),
              (std::vector<std::string>{kChoosePlay, kOffhookFirst, kOffhookFirst, kOffhookFirst,
                                        kRightChannel, kOffhookFirst, kRightChannel, kChooseDelete}));
    for (const auto& shown : messages.All())
        EXPECT_EQ(shown.icon, MessageIcon::Information);
    EXPECT_TRUE(ports.A(2).Calls().empty());
    EXPECT_TRUE(observer.events.empty());
}

class NoFxsTest : public RecMessagesTest {
  protected:
    // No channel is an FXS, so the port list is empty and row 0 lies outside it.
    NoFxsTest() : RecMessagesTest("OOOO") {}
};

TEST_F(NoFxsTest, PlayPauseAndStopAskForAnFxs) {
    auto& m = Model();
    EXPECT_TRUE(m.Fxs().Rows().empty());
    m.Play(0, 0);
    // With no ports, row 0 counts as no choice: the answer is kOffhookFirst, not the kRightChannel
    // an on-hook port gets.
    m.Pause(0);
    m.Stop(0);
    EXPECT_EQ(Texts(messages), (std::vector<std::string>(3, kOffhookFirst)));
}

TEST_F(RecMessagesTest, PlayLoadsTheMessageAndSeeksToThePausePosition) {
    Lift(3);
    Model().Play(1, 1);
    EXPECT_TRUE(messages.All().empty());
    const std::string path = folder + "55598760503091044.wav";
    // SeekTo is called even when nothing was paused, with position 0.
    EXPECT_EQ(ports.A(3).Calls(), (std::vector<std::string>{"LoadWaveFile " + path, "SeekTo 0", "Play"}));
    EXPECT_EQ(observer.events, (std::vector<std::string>{"played " + path + " 3"}));
}

// 7.1: a paused position serves every Play on the port until Stop.
TEST_F(RecMessagesTest, PausePositionHoldsUntilStop) {
    Lift(2);
    auto& m = Model();
    auto& audio = ports.A(2);
    m.Play(0, 0);
    // Sets how far the fake has played, which Pause must store before the file is closed.
    audio.SetPosition(4040);
    audio.ClearCalls();
    m.Pause(0);
    EXPECT_EQ(audio.Calls(), (std::vector<std::string>{"Pause", "Close"}));
    EXPECT_EQ(m.Fxs().PausePos(2), 4040u);
    audio.ClearCalls();
    m.Play(0, 0);
    // Another message on the same port: the position belongs to the port, not to the file.
    m.Play(1, 0);
    // Each Play logs three calls, load, seek and play, so the two seeks are at indexes 1 and 4.
    EXPECT_EQ(audio.Calls()[1], "SeekTo 4040");
    EXPECT_EQ(audio.Calls()[4], "SeekTo 4040");
    audio.ClearCalls();
    m.Stop(0);
    EXPECT_EQ(audio.Calls(), (std::vector<std::string>{"Stop", "Close"}));
    EXPECT_EQ(m.Fxs().PausePos(2), 0u);
    m.Play(0, 0);
    // The log still holds Stop and Close from above, so the seek is found from the end, just
    // before Play.
    EXPECT_EQ(audio.Calls()[audio.Calls().size() - 2], "SeekTo 0");
}

TEST_F(RecMessagesTest, AFileThatCannotBeLoadedIsToldAndNotPlayed) {
    Lift(2);
    ports.A(2).Fail("LoadWaveFile");
    Model().Play(0, 0);
    EXPECT_EQ(Texts(messages), (std::vector<std::string>{kCannotOpen}));
    // The failed load is the one call logged: neither SeekTo nor Play follows it.
    EXPECT_EQ(ports.A(2).Calls().size(), 1u);
    EXPECT_TRUE(observer.events.empty());
}

// A caller's call bridged to the set: playing would mix with it.
TEST_F(RecMessagesTest, APortInACallIsRefused) {
    Lift(2);
    // The set is off-hook already, so the call alone can cause the refusal.
    ports.SetInCall(2, true);
    Model().Play(0, 0);
    EXPECT_EQ(Texts(messages), (std::vector<std::string>{kPortInCall}));
    EXPECT_TRUE(ports.A(2).Calls().empty());
}

TEST_F(RecMessagesTest, TimerFollowsTheLineStatesAndStopsHungUpPorts) {
    auto& fxs = Model().Fxs();
    // The status is set directly because Lift would run the timer itself and use up the change.
    ports.SetStatus(3, "Offhook");
    // Tick returns the rows whose status changed: channel 3 is row 1. Row 0 is not reported,
    // though its port is stopped.
    EXPECT_EQ(fxs.Tick(), (std::vector<int>{1}));
    EXPECT_EQ(fxs.Rows()[1].status, "Offhook");
    EXPECT_EQ(ports.A(2).Calls(), (std::vector<std::string>{"Stop"})); // on-hook all along
    EXPECT_TRUE(ports.A(3).Calls().empty());
    EXPECT_TRUE(fxs.Tick().empty());
    ports.SetStatus(3, "Hangup");
    EXPECT_EQ(fxs.Tick(), (std::vector<int>{1}));
    EXPECT_EQ(ports.A(3).Calls(), (std::vector<std::string>{"Stop"}));
    // A lost card's port is stopped too.
    ports.SetStatus(3, "Offhook");
    // This tick must see the set off-hook, so that the loss of the card below counts as a change.
    fxs.Tick();
    ports.A(3).ClearCalls();
    ports.SetStatus(3, "UnReady");
    fxs.Tick();
    EXPECT_EQ(ports.A(3).Calls(), (std::vector<std::string>{"Stop"}));
    EXPECT_EQ(fxs.Rows()[1].status, "UnReady");
}

TEST_F(RecMessagesTest, ClosingStopsThePortsItPlayedOn) {
    Lift(2);
    Model().Play(0, 0);
    ports.A(2).ClearCalls();
    ports.A(3).ClearCalls(); // the timer's Stop of the hung-up set
    model.reset();
    EXPECT_EQ(ports.A(2).Calls(), (std::vector<std::string>{"Stop", "Close"}));
    // Nothing was played on channel 3, so closing leaves it alone.
    EXPECT_TRUE(ports.A(3).Calls().empty());
}

TEST_F(RecMessagesTest, DeleteMovesTheChosenFilesToTheTrashAndRefills) {
    auto& m = Model();
    // Row 7 does not exist in a list of two and is skipped without a message; row 1 is still
    // deleted.
    m.Delete({1, 7});
    const std::string path = folder + "55598760503091044.wav";
    EXPECT_EQ(trash.Moved(), (std::vector<std::string>{path}));
    EXPECT_EQ(observer.events, (std::vector<std::string>{"deleted " + path}));
    ASSERT_EQ(m.Messages().size(), 1u);
    EXPECT_EQ(m.Messages()[0].file, "55512340502140307.wav");
    EXPECT_TRUE(messages.All().empty());
}

TEST_F(RecMessagesTest, WithoutATrashDeletingAsksFirst) {
    test::FakeTrash none(false);
    // A second model on the same folder, because the fixture's own one is given a working trash.
    RecMessagesModel m({ports, config, messages, none});
    // The answer has to be set before Delete, which asks while it runs. Cancel leaves both rows;
    // Ok removes the file itself.
    messages.Answer(MessageAnswer::Cancel);
    m.Delete({0});
    EXPECT_EQ(m.Messages().size(), 2u);
    messages.Answer(MessageAnswer::Ok);
    m.Delete({0});
    EXPECT_EQ(Texts(messages), (std::vector<std::string>{kNoTrash, kNoTrash}));
    EXPECT_EQ(messages.All()[0].icon, MessageIcon::Question);
    ASSERT_EQ(m.Messages().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(folder + "55512340502140307.wav"));
}

TEST_F(RecMessagesTest, ChosenFolderIsWrittenWithASlashAndListed) {
    // Fourteen digits: 0304050607 is the time, which leaves 0102 as the number.
    home.Put("other/01020304050607.wav", "c");
    auto& m = Model();
    m.ChooseFolder(home.File("other"));
    EXPECT_EQ(m.Folder(), home.File("other/"));
    EXPECT_EQ(config.Read(config_key::kMessagesPath), home.File("other/"));
    ASSERT_EQ(m.Messages().size(), 1u);
    EXPECT_EQ(m.Messages()[0].telNumber, "0102");
    // Cancelled: nothing changes.
    m.ChooseFolder("");
    EXPECT_EQ(config.Read(config_key::kMessagesPath), home.File("other/"));
    EXPECT_TRUE(messages.All().empty());
}

TEST_F(RecMessagesTest, AFolderTooLongToReadBackIsRefused) {
    auto& m = Model();
    // The path is 221 characters long. It is refused before anything is stored, so the model and
    // the config both keep the old folder.
    m.ChooseFolder("/" + std::string(220, 'd'));
    EXPECT_EQ(Texts(messages), (std::vector<std::string>{kPathTooLong}));
    EXPECT_EQ(m.Folder(), folder);
    EXPECT_EQ(config.Read(config_key::kMessagesPath), folder);
}

} // namespace
} // namespace ivr::tools
