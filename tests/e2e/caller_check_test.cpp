// The caller check on node 5: an unlisted caller hears the failure sound once
// and is back at the root; a listed caller enters the node.
#include <gtest/gtest.h>

#include "installation.h"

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

} // namespace
} // namespace e2e
