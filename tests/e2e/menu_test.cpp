// SPDX-License-Identifier: Apache-2.0
// A caller walks the menu with keys 1, 1, '*', '0', '*' and hangs up; the
// console releases the line when it hears the busy tone.
#include <gtest/gtest.h>

#include "installation.h"

namespace e2e {
namespace {

TEST(EndToEndMenu, WalkKeysAndReleaseByBusyTone) {
    Rig rig;
    Install(rig);
    ASSERT_TRUE(rig.Start({"OOOOOOOO"}));
    const int ch = 1;
    size_t from = rig.DeskLog().Size();
    ASSERT_TRUE(rig.Call(ch, kListedCaller, "menu"));
    // The console received the Bell 202 caller ID.
    ASSERT_TRUE(rig.WaitDesk(ch, std::string("caller-id ") + kListedCaller, 0)) << rig.Report();
    ASSERT_TRUE(rig.WaitPromptEnd(ch, "root", from)) << rig.Report();

    // Each key is pressed once the previous prompt has been played whole.
    const std::vector<std::pair<std::string, std::string>> walk = {
        {"1", "n1"}, {"1", "n11"}, {"*", "n1"}, {"0", "error"}, {"*", "n1"}};
    for (const auto& [key, prompt] : walk) {
        from = rig.DeskLog().Size();
        rig.Press(ch, key);
        ASSERT_TRUE(rig.WaitPromptEnd(ch, prompt, from)) << "after key " << key << "\n" << rig.Report();
    }

    const auto heard = rig.Analyse(rig.StopListening(ch, "menu"));
    const size_t events = rig.Events().Size();
    ASSERT_TRUE(rig.Ok("hangup 1"));
    EXPECT_TRUE(rig.WaitEvent("released", ch, events, 15s)) << "the line was not released\n" << rig.Report();
    EXPECT_TRUE(rig.WaitDesk(ch, "busy tone", from, 1s)) << rig.Report();

    const std::vector<std::string> expected = {"root", "n1", "n11", "n1", "error", "n1"};
    ASSERT_EQ(Rig::Names(heard), expected) << Rig::Describe(heard);
    for (const Heard& h : heard)
        EXPECT_NEAR(h.ContentMs(), rig.P(h.name).ms, LengthAllowanceMs(h))
            << h.name << " was not played whole: " << Rig::Describe(heard);
    Rig::NoteHoles(heard);
}

} // namespace
} // namespace e2e
