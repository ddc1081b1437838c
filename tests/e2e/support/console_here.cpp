// SPDX-License-Identifier: Apache-2.0
#include "console_here.h"

#include <cstdlib>
#include <thread>

namespace e2e {

namespace {
// Swaps the rig's headless console for one inside the test process and polls it every 10 ms with
// fixed time limits. Open has to succeed before WaitPlayed is used, because it creates the ports
// that the wait reads.
constexpr auto kPeriod = 10ms; // the dialogs' timer
} // namespace

testing::AssertionResult ConsoleHere::Open(Rig& rig) {
    // The headless console must end first, as both use the same card.
    rig.Desk().Stop();
    ::setenv("LINECARD_DEVICE_DIR", rig.DeviceDir().c_str(), 1);
    console = std::make_unique<ivr::IvrConsole>(ivr::IvrConsole::Deps{
        {engine, scheduler, clock, messages}, rig.Home(), rig.Folder() + "/config/ivrdesk/ivrdesk.ini"});
    console->Start();
    if (!console->IsOpen())
        return testing::AssertionFailure() << "the console did not open the card";
    ports = std::make_unique<ivr::tools::ConsolePorts>(console->Calls());
    return testing::AssertionSuccess();
}

testing::AssertionResult ConsoleHere::TickUntil(ivr::tools::FxsPanel& fxs, const std::string& status) {
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
        // Nothing else runs the dialog's timer here, so the row is refreshed by this call before
        // it is compared.
        fxs.Tick();
        if (fxs.Rows().at(0).status == status)
            return testing::AssertionSuccess();
        std::this_thread::sleep_for(kPeriod);
    }
    return testing::AssertionFailure() << "the set's row never showed " << status;
}

testing::AssertionResult ConsoleHere::WaitPlayed(int channel) {
    ivr::ChannelAudio* audio = ports->Audio(channel);
    const auto deadline = Clock::now() + 15s;
    // Completion is tested before the deadline, so a playback that ends during the last sleep
    // still counts as a success.
    while (!audio->IsPlayFinished()) {
        if (Clock::now() > deadline)
            return testing::AssertionFailure() << "the playback did not end";
        std::this_thread::sleep_for(kPeriod);
    }
    return testing::AssertionSuccess();
}

} // namespace e2e
