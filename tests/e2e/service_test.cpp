// SPDX-License-Identifier: Apache-2.0
// ivrdesk --headless as a service: started before the card appears, it tells
// the service manager it is ready and waits for the card, opens it once the
// simulator serves it; the status line counts the calls; the watchdog is
// pinged; SIGHUP hands new service trees to new calls while a call in
// progress keeps the tree it started with, and a broken file is refused whole.
#include <gtest/gtest.h>

#include <csignal>

#include "installation.h"
#include "notify_socket.h"

namespace e2e {
namespace {

TEST(EndToEndService, ReadyWithoutCardThenOpensTheLateCardStatusAndWatchdog) {
    Rig rig;
    Install(rig);
    NotifySocket notify(rig.Folder() + "/notify");
    ASSERT_TRUE(notify.Bound());
    // Half a second between watchdog pings.
    rig.LaunchDesk({{"NOTIFY_SOCKET", notify.Path()}, {"WATCHDOG_USEC", "1000000"}});
    LineLog& told = notify.Messages();

    // No card yet: the failed open is said once; the console is ready (the
    // boot goes on) and its status says what it waits for.
    ASSERT_TRUE(rig.Desk().Errors().WaitForText("trying again every", 0, 10s)) << rig.Report();
    const auto ready = told.WaitForText("READY=1", 0, 10s);
    ASSERT_TRUE(ready) << told.Tail(10);
    EXPECT_TRUE(told.WaitForText("STATUS=waiting for the cards", *ready, 1s)) << told.Tail(10);
    EXPECT_TRUE(told.WaitForText("WATCHDOG=1", *ready, 5s)) << told.Tail(10);

    const size_t waiting = told.Size();
    ASSERT_TRUE(rig.StartSim({"OOOOSSSS"}));
    ASSERT_TRUE(rig.WaitDeskOpen(false)) << rig.Report();
    // Four FXO lines of eight ports.
    EXPECT_TRUE(told.WaitForText("STATUS=4 lines, 0 active calls", waiting, 10s)) << told.Tail(10);
    EXPECT_TRUE(rig.Desk().Output().WaitForText("8 ports open", 0, 1s)) << rig.Report();

    // A reload is told to the service manager as it begins and ends.
    const size_t reloading = told.Size();
    ASSERT_EQ(kill(rig.Desk().Pid(), SIGHUP), 0);
    const auto began = told.WaitForText("RELOADING=1", reloading, 10s);
    ASSERT_TRUE(began) << told.Tail(10);
    EXPECT_TRUE(told.WaitForText("MONOTONIC_USEC=", *began, 1s)) << told.Tail(10);
    EXPECT_TRUE(told.WaitForText("READY=1", *began, 10s)) << told.Tail(10);

    const size_t before = told.Size();
    ASSERT_TRUE(rig.Call(2, kListedCaller, "status"));
    EXPECT_TRUE(told.WaitForText("STATUS=4 lines, 1 active call", before, 10s)) << told.Tail(10);
    rig.StopListening(2, "status");
}

TEST(EndToEndService, SighupGivesNewCallsTheNewTreeAndKeepsTheCallInProgress) {
    Rig rig;
    Install(rig);
    ASSERT_TRUE(rig.Start({"OOOOOOOO"}));
    auto path = [&](const char* name) { return rig.P(name).path; };

    size_t from = rig.DeskLog().Size();
    ASSERT_TRUE(rig.Call(1, kListedCaller, "old"));
    ASSERT_TRUE(rig.WaitPromptEnd(1, "root", from)) << rig.Report();

    // The new tree: another root prompt, and key 1 leads elsewhere.
    rig.WriteTrees({"[Template] ", "0=" + path("n5"), "1=" + path("n11")});
    const size_t errors = rig.Desk().Errors().Size();
    ASSERT_EQ(kill(rig.Desk().Pid(), SIGHUP), 0);
    ASSERT_TRUE(rig.Desk().Errors().WaitForText("new service trees for port 1, 2", errors, 10s))
        << rig.Report();
    ASSERT_TRUE(rig.Desk().Errors().WaitForText("settings reloaded", errors, 10s)) << rig.Report();
    EXPECT_TRUE(rig.Desk().Running());

    // The call in progress walks the tree it started with.
    from = rig.DeskLog().Size();
    rig.Press(1, "1");
    EXPECT_TRUE(rig.WaitPromptEnd(1, "n1", from)) << rig.Report();

    // A new call on another line, and the next call on the same line, get the new tree.
    from = rig.DeskLog().Size();
    ASSERT_TRUE(rig.Call(2, kListedCaller, "new"));
    EXPECT_TRUE(rig.WaitPromptEnd(2, "n5", from)) << rig.Report();
    rig.StopListening(2, "new");
    rig.StopListening(1, "old");

    // A broken tree file on the next reload: refused with its line, the
    // tree in use stays.
    rig.WriteTrees({"[Template] ", "0=" + path("n1"), "1 " + path("n11")});
    const size_t refused = rig.Desk().Errors().Size();
    ASSERT_EQ(kill(rig.Desk().Pid(), SIGHUP), 0);
    EXPECT_TRUE(rig.Desk().Errors().WaitForText(
        "LC_IVR.ini line 3: neither a section header nor a key=value entry", refused, 10s))
        << rig.Report();
    ASSERT_TRUE(rig.Desk().Errors().WaitForText("settings not reloaded", refused, 10s)) << rig.Report();

    const size_t events = rig.Events().Size();
    ASSERT_TRUE(rig.Ok("hangup 1"));
    ASSERT_TRUE(rig.WaitEvent("released", 1, events, 15s)) << rig.Report();
    from = rig.DeskLog().Size();
    ASSERT_TRUE(rig.Call(1, kListedCaller, "again"));
    EXPECT_TRUE(rig.WaitPromptEnd(1, "n5", from)) << rig.Report();
    rig.StopListening(1, "again");
}

} // namespace
} // namespace e2e
