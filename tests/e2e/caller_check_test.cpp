// SPDX-License-Identifier: Apache-2.0
// The caller check on node 5: an unlisted caller hears the failure sound once
// and is back at the root; a listed caller enters the node. A call without
// caller ID is answered once the engine stops waiting for it, and a guarded
// root refuses it.
#include <gtest/gtest.h>

#include "installation.h"

#include <chrono>

namespace e2e {
namespace {

TEST(EndToEndCallerCheck, UnlistedRefusedListedEnters) {
    Rig rig;
    Install(rig);
    ASSERT_TRUE(rig.Start({"OOOOOOOO"}));
    const int unlisted = 1, listed = 2;
    const size_t from = rig.DeskLog().Size();
    ASSERT_TRUE(rig.Call(unlisted, kUnlistedCaller, "unlisted"));
    ASSERT_TRUE(rig.Call(listed, kListedCaller, "listed"));
    ASSERT_TRUE(rig.WaitPromptEnd(unlisted, "root", from)) << rig.Report();
    ASSERT_TRUE(rig.WaitPromptEnd(listed, "root", from)) << rig.Report();

    const size_t keys = rig.DeskLog().Size();
    rig.Press(unlisted, "5");
    rig.Press(listed, "5");
    const auto refused = rig.WaitPromptEnd(unlisted, "auth_fail", keys);
    ASSERT_TRUE(refused) << rig.Report();
    ASSERT_TRUE(rig.WaitPromptEnd(unlisted, "root", *refused))
        << "the refused caller is not back at the root\n"
        << rig.Report();
    ASSERT_TRUE(rig.WaitPromptEnd(listed, "n5", keys)) << rig.Report();
    const auto refusedHeard = rig.Analyse(rig.StopListening(unlisted, "unlisted"));
    const auto listedHeard = rig.Analyse(rig.StopListening(listed, "listed"));

    const size_t events = rig.Events().Size();
    ASSERT_TRUE(rig.Ok("hangup 1"));
    ASSERT_TRUE(rig.Ok("hangup 2"));
    EXPECT_TRUE(rig.WaitEvent("released", unlisted, events));
    EXPECT_TRUE(rig.WaitEvent("released", listed, events));

    EXPECT_EQ(Rig::Names(refusedHeard), (std::vector<std::string>{"root", "auth_fail", "root"}))
        << Rig::Describe(refusedHeard);
    EXPECT_EQ(Rig::Names(listedHeard), (std::vector<std::string>{"root", "n5"}))
        << Rig::Describe(listedHeard);
}

TEST(EndToEndCallerCheck, NoCallerIdIsAnsweredAfterTheTimeOutAndRefusedAtAGuardedRoot) {
    Rig rig;
    Install(rig);
    auto path = [&](const char* name) { return rig.P(name).path; };
    rig.WriteTrees({"[Template] ", "0=" + path("root") + "@", "1=" + path("n1")});
    ASSERT_TRUE(rig.Start({"OOOOOOOO"}));
    const int ch = 1;
    const size_t from = rig.DeskLog().Size();
    const auto rung = std::chrono::steady_clock::now();
    ASSERT_TRUE(rig.Call(ch, "", "anonymous"));
    // The engine gives up on caller ID 600 frames (6 s) into the ringing; the
    // bound leaves room for a few frames a driver may deliver at once.
    EXPECT_GE(std::chrono::steady_clock::now() - rung, 5s);
    EXPECT_TRUE(rig.WaitDesk(ch, "caller-id /|", from)) << "an empty caller ID\n" << rig.Report();

    // The failure sound again and again; digit keys reach no node.
    const auto first = rig.WaitPromptEnd(ch, "auth_fail", from);
    ASSERT_TRUE(first) << rig.Report();
    rig.Press(ch, "1");
    ASSERT_TRUE(rig.WaitPromptEnd(ch, "auth_fail", *first + 1)) << rig.Report();
    const auto heard = rig.Analyse(rig.StopListening(ch, "anonymous"));
    const size_t events = rig.Events().Size();
    ASSERT_TRUE(rig.Ok("hangup 1"));
    EXPECT_TRUE(rig.WaitEvent("released", ch, events));
    EXPECT_EQ(Rig::Names(heard), (std::vector<std::string>{"auth_fail", "auth_fail"}))
        << Rig::Describe(heard);
}

} // namespace
} // namespace e2e
