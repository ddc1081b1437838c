// SPDX-License-Identifier: Apache-2.0
// Lost cards on the real programs: linecard-sim killed in the middle of a
// recording and started again (the call ends, the message is a finished wave
// file, the card comes back and new calls are answered without restarting
// ivrdesk), and cards whose information reply is short or never comes
// (ivrdesk says that no port can be used).
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "device_directory.h"
#include "installation.h"
#include "socket_fake_card.h"

namespace e2e {
namespace {

size_t CountLines(LineLog& log, const std::string& text, size_t from = 0) {
    size_t n = 0;
    const auto lines = log.Lines();
    for (size_t i = from; i < lines.size(); ++i)
        n += lines[i].text.find(text) != std::string::npos ? 1 : 0;
    return n;
}

size_t CountDeskLines(Rig& rig, const std::string& text) {
    return CountLines(rig.DeskLog(), text);
}

TEST(EndToEndCardLoss, CardProcessKilledMidRecordingAndStartedAgain) {
    Rig rig;
    Install(rig);
    const std::vector<std::string> cards{"OOOOOOOO"};
    ASSERT_TRUE(rig.Start(cards));
    const int ch = 1;
    size_t from = rig.DeskLog().Size();
    ASSERT_TRUE(rig.Call(ch, kListedCaller, "before"));
    ASSERT_TRUE(rig.WaitPromptEnd(ch, "root", from)) << rig.Report();
    from = rig.DeskLog().Size();
    rig.Press(ch, "3");
    ASSERT_TRUE(rig.WaitPromptEnd(ch, "vm_start", from)) << rig.Report();
    from = rig.DeskLog().Size();
    rig.Press(ch, "9");
    const auto started = rig.WaitDesk(ch, "recording start ", from);
    ASSERT_TRUE(started) << rig.Report();
    const std::string text = rig.DeskLog().At(*started).text;
    const std::string message = text.substr(text.find("recording start ") + 16);
    ASSERT_TRUE(rig.Ok("say 1 " + rig.P("caller_talk").path));
    std::this_thread::sleep_for(700ms); // pacing: the card dies while the caller speaks

    const size_t errorsBefore = rig.Desk().Errors().Size();
    from = rig.DeskLog().Size();
    rig.KillSim();
    ASSERT_TRUE(rig.WaitDesk(ch, "card 1 lost", from)) << rig.Report();
    // The administrator's log says it apart from the call lines (a warning).
    EXPECT_TRUE(rig.Desk().Errors().WaitForText("ivrdesk: card 1 lost at ", errorsBefore, 10s))
        << rig.Report();
    // The call is released: the recording ends and its file is finished.
    std::string why;
    const auto deadline = Clock::now() + 10s;
    while (!WaveComplete(message, why) && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(WaveComplete(message, why)) << message << ": " << why << "\n" << rig.Report();
    const auto recorded = ReadMono8k(message);
    ASSERT_TRUE(recorded) << "libsndfile cannot read " << message;
    EXPECT_GT(recorded->size(), 8000u / 4) << "the speech before the loss is in the message";
    EXPECT_EQ(CountDeskLines(rig, "lost"), 1u) << "logged once\n" << rig.Report();

    // Back without a restart of ivrdesk: the card returns, calls are answered.
    ASSERT_TRUE(rig.StartSim(cards));
    ASSERT_TRUE(rig.WaitDesk(ch, "card 1 back", from)) << rig.Report();
    EXPECT_TRUE(rig.Desk().Errors().WaitForText("ivrdesk: card 1 back after ", errorsBefore, 10s))
        << rig.Report();
    from = rig.DeskLog().Size();
    ASSERT_TRUE(rig.Call(ch, kListedCaller, "after"));
    ASSERT_TRUE(rig.Call(3, kUnlistedCaller, "other"));
    EXPECT_TRUE(rig.WaitPromptEnd(ch, "root", from)) << rig.Report();
    EXPECT_TRUE(rig.WaitPromptEnd(3, "root", from)) << rig.Report();
    EXPECT_EQ(CountDeskLines(rig, "back"), 1u) << rig.Report();
    // Every error line but the console's own about the card.
    const size_t driverErrors = rig.Desk().Errors().Size() - errorsBefore -
                                CountLines(rig.Desk().Errors(), "ivrdesk: card 1 ", errorsBefore);
    std::printf("card loss: %zu driver error lines while the card was gone\n", driverErrors);
    // Only calls already waiting on the card when it died fail aloud.
    EXPECT_LE(driverErrors, 4u) << rig.Report();
    ASSERT_TRUE(rig.Ok("hangup 1"));
    ASSERT_TRUE(rig.Ok("hangup 3"));
    EXPECT_TRUE(rig.Desk().Running());
}

// A card information reply that is too short, or never comes.
struct InformationFault {
    const char* name;
    std::vector<uint8_t> reply; // empty: no reply at all
};

class EndToEndInformationFault : public testing::TestWithParam<InformationFault> {};

TEST_P(EndToEndInformationFault, SaysThatNoPortCanBeUsed) {
    Rig rig;
    Install(rig);
    std::filesystem::create_directories(rig.DeviceDir() + "/" + lc::platform::kClass8Port);
    auto card = std::make_shared<lc::test::FakeCard>("OOOOOOOO");
    if (GetParam().reply.empty())
        card->failures[2] = ETIMEDOUT; // the fake card then sends nothing
    else
        card->replies[2] = GetParam().reply;
    lc::test::SocketFakeCard served(rig.DeviceDir() + "/" + lc::platform::kClass8Port + "/card00", card);
    EXPECT_FALSE(rig.StartDesk());
    EXPECT_TRUE(rig.Desk().Errors().WaitForText("no usable port: the cards list 8 ports", 0, 5s))
        << rig.Report();
    EXPECT_TRUE(rig.Desk().Errors().WaitForText(
        "warning: The card is open, but none of its ports can be used.", 0, 5s))
        << rig.Report();
    EXPECT_FALSE(rig.Desk().Output().WaitForText("ports open", 0, 0ms));
    EXPECT_TRUE(rig.Desk().Running());
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, EndToEndInformationFault,
                         testing::Values(InformationFault{"ShortReply", {1, 2, 2, 2}},
                                         InformationFault{"NoReply", {}}),
                         [](const testing::TestParamInfo<InformationFault>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace e2e
