// SPDX-License-Identifier: Apache-2.0
// Switch-over: the caller dials extension 21; the set on FXS port 5 rings and
// shows the caller's number; once lifted, a tone spoken on each side is heard
// on the other; '*' takes the caller back to the menu, and so does the set
// hanging up on a second transfer.
#include <gtest/gtest.h>

#include <thread>

#include "installation.h"

namespace e2e {
namespace {

constexpr int kCaller = 1;
constexpr int kSet = 5;

class EndToEndSwitchOver : public testing::Test {
  protected:
    void SetUp() override {
        Install(rig, {kSet});
        ASSERT_TRUE(rig.Start({"OOOOSSSS"}));
        const size_t from = rig.DeskLog().Size();
        ASSERT_TRUE(rig.Call(kCaller, kListedCaller, "caller"));
        ASSERT_TRUE(rig.WaitPromptEnd(kCaller, "root", from)) << rig.Report();
    }

    // Key 4, the switch-over prompt, the extension; the set rings and shows
    // the caller's number; it is lifted.
    void Transfer() {
        size_t from = rig.DeskLog().Size();
        rig.Press(kCaller, "4");
        ASSERT_TRUE(rig.WaitPromptEnd(kCaller, "switch", from)) << rig.Report();
        const size_t events = rig.Events().Size();
        rig.Press(kCaller, kExtension);
        ASSERT_TRUE(rig.WaitEvent("ringing", kSet, events)) << "the set does not ring\n" << rig.Report();
        const auto shown = rig.WaitEvent("callerid", kSet, events, 20s);
        ASSERT_TRUE(shown) << "the set showed no caller ID\n" << rig.Report();
        EXPECT_TRUE(
            rig.Events().At(*shown).text.starts_with("callerid 5 " + std::string(kListedCaller) + " "))
            << rig.Events().At(*shown).text;
        const size_t lifted = rig.Events().Size();
        ASSERT_TRUE(rig.Ok("lift 5"));
        ASSERT_TRUE(rig.WaitEvent("answered", kSet, lifted));
        ASSERT_TRUE(rig.WaitDesk(kSet, "handset Offhook", from)) << rig.Report();
    }

    Rig rig;
};

TEST_F(EndToEndSwitchOver, RingTalkBothWaysAndReturnToTheMenu) {
    ASSERT_NO_FATAL_FAILURE(Transfer());
    ASSERT_TRUE(rig.Ok("listen 5 " + rig.HeardPath("set")));
    // Pacing, not a check: the bridge skips its first 40 blocks (0.8 s).
    std::this_thread::sleep_for(1200ms);
    ASSERT_TRUE(rig.Ok("say 1 " + rig.P("caller_talk").path));
    ASSERT_TRUE(rig.Ok("say 5 " + rig.P("set_talk").path));
    std::this_thread::sleep_for(std::chrono::milliseconds(rig.P("caller_talk").ms + 400));
    const auto setHeard = rig.Analyse(rig.StopListening(kSet, "set"));

    // '*' while talking: back to the menu (the root, parent of node 4).
    size_t from = rig.DeskLog().Size();
    rig.Press(kCaller, "*");
    ASSERT_TRUE(rig.WaitPromptEnd(kCaller, "root", from)) << rig.Report();

    // A second transfer, ended by the set hanging up.
    size_t events = rig.Events().Size();
    ASSERT_TRUE(rig.Ok("hook 5"));
    ASSERT_TRUE(rig.WaitEvent("released", kSet, events));
    ASSERT_TRUE(rig.WaitDesk(kSet, "handset Hangup", from)) << rig.Report();
    ASSERT_NO_FATAL_FAILURE(Transfer());
    from = rig.DeskLog().Size();
    ASSERT_TRUE(rig.Ok("hook 5"));
    ASSERT_TRUE(rig.WaitPromptEnd(kCaller, "root", from)) << "the set's hang-up did not return the caller\n"
                                                          << rig.Report();
    const auto callerHeard = rig.Analyse(rig.StopListening(kCaller, "caller"));
    events = rig.Events().Size();
    ASSERT_TRUE(rig.Ok("hangup 1"));
    EXPECT_TRUE(rig.WaitEvent("released", kCaller, events));

    EXPECT_EQ(Rig::Names(setHeard), std::vector<std::string>{"caller_talk"}) << Rig::Describe(setHeard);
    const std::vector<std::string> expected = {"root", "switch", "set_talk", "root", "switch", "root"};
    ASSERT_EQ(Rig::Names(callerHeard), expected) << Rig::Describe(callerHeard);
    // Both talk tones came through nearly whole (the bridge may repeat or
    // skip a 20 ms block when the two sides' clocks differ).
    EXPECT_NEAR(setHeard[0].ContentMs(), rig.P("caller_talk").ms, 60 + LengthAllowanceMs(setHeard[0]))
        << Rig::Describe(setHeard);
    EXPECT_NEAR(callerHeard[2].ContentMs(), rig.P("set_talk").ms, 60 + LengthAllowanceMs(callerHeard[2]))
        << Rig::Describe(callerHeard);
}

} // namespace
} // namespace e2e
