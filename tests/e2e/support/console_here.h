// SPDX-License-Identifier: Apache-2.0
// ConsoleHere: a console run in the test process on the rig's card, once the
// headless one has ended, so that a test can drive the operator's tools
// (their dialogs' models) over its ports.
//
// Threads: the test thread; the console runs its own.
#pragma once

#include <memory>
#include <string>

#include "fake_messages.h"
#include "file_trash.h"
#include "fxs_panel.h"
#include "headless_scheduler.h"
#include "headless_sinks.h"
#include "ivr_console.h"
#include "linecard_port.h"
#include "port_directory.h"
#include "rig.h"

namespace e2e {

// Trash that throws nothing away (the tests delete nothing).
class KeepEverything : public ivr::tools::FileTrash {
  public:
    bool Available() const override { return false; }
    bool MoveToTrash(const std::string&) override { return false; }
};

struct ConsoleHere {
    ~ConsoleHere() { console.reset(); }
    // Ends the rig's headless console and opens one here on the same card.
    testing::AssertionResult Open(Rig& rig);
    // Runs the dialog's timer until the first row of its sets shows `status`.
    static testing::AssertionResult TickUntil(ivr::tools::FxsPanel& fxs, const std::string& status);
    // Waits, with a generous bound, until the playback on `channel` (0-based) has ended.
    testing::AssertionResult WaitPlayed(int channel);

    ivr::LinecardEngine engine;
    ivr::HeadlessScheduler scheduler;
    ivr::SystemClock clock;
    ivr::test::FakeMessages messages;
    std::unique_ptr<ivr::IvrConsole> console;
    std::unique_ptr<ivr::tools::ConsolePorts> ports;
};

} // namespace e2e
