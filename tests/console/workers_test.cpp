// SPDX-License-Identifier: Apache-2.0
// EventWorker and PromptPlayer running for real while the engine threads, the
// window thread and the bridge audio hit the same channels.
#include <chrono>
#include <thread>

#include "poll_until.h"
#include "standard_setup.h"

namespace ivr::test {
namespace {

class Workers : public ServiceFixture {
  protected:
    // Polls `done` for up to 10 s (the workers sleep 5 ms when idle).
    template <typename F> bool Eventually(F done) { return PollUntil(done, std::chrono::milliseconds(5)); }
    void StartWithWorkers() {
        console_ = std::make_unique<IvrConsole>(IvrConsole::Deps{
            engine_, scheduler_, clock_, messages_, home_.Folder(), home_.File("profile/ivrdesk.ini")});
        console_->Start(true);
    }
    void RaiseCall(int c, const char* number) {
        CallerIdRecord r{};
        std::snprintf(r.number, sizeof r.number, "%s", number);
        engine_.Raise(EVT_CALLER_ID, static_cast<uint16_t>(c), reinterpret_cast<uintptr_t>(&r));
        engine_.Raise(EVT_LINE_STATE, static_cast<uint16_t>(c), LC_LINE_OFFHOOK);
    }
};

TEST_F(Workers, CallIsAnsweredAndKeyMovesToChild) {
    StartWithWorkers();
    RaiseCall(0, "100");
    ASSERT_TRUE(Eventually([&] { return LastLoaded(0) == "/v/root.wav"; }));
    engine_.Raise(EVT_DTMF, 0, '1');
    ASSERT_TRUE(Eventually([&] { return LastLoaded(0) == "/v/one.wav"; }));
    console_->Close();
    console_->StopWorkers();
}

TEST_F(Workers, ConcurrentEventsTicksAndBridgeAudio) {
    home_.Put("profile/ivrdesk.ini", "[FXS_TEL]\nFxs3=2\n");
    StartWithWorkers();
    engine_.Raise(EVT_FXS_ONHOOK, 2, 0);
    std::atomic<bool> stop{false};
    // Window thread: timer ticks; prompts end at random.
    std::thread window([&] {
        while (!stop) {
            engine_.Audio(0).Finish();
            engine_.Audio(1).Finish();
            scheduler_.Tick();
            std::this_thread::yield();
        }
    });
    // Tick thread: bridge audio on the caller and the set.
    std::thread tick([&] {
        uint8_t block[kBlockBytes] = {};
        while (!stop) {
            for (uint16_t c : {uint16_t{0}, uint16_t{2}}) {
                engine_.Raise(EVT_RECORD_BLOCK, c, reinterpret_cast<uintptr_t>(block));
                engine_.Raise(EVT_PLAY_REQUEST, c, 0);
            }
        }
    });
    // Signal thread: calls, keys, set lifted and hung up, hang-ups.
    for (int round = 0; round < 20; ++round) {
        RaiseCall(0, "100");
        RaiseCall(1, "200");
        for (char k : std::string("5212*1*3909#0*")) {
            engine_.Raise(EVT_DTMF, 0, static_cast<uint8_t>(k));
            engine_.Raise(EVT_DTMF, 1, static_cast<uint8_t>(k));
            if (k == '2')
                engine_.Raise(EVT_FXS_OFFHOOK, 2, 0);
        }
        engine_.Raise(EVT_FXS_ONHOOK, 2, 0);
        engine_.Raise(EVT_LINE_STATE, 0, LC_LINE_IDLE);
        engine_.Raise(EVT_TONE, 1, LC_TONE_BUSY);
    }
    ASSERT_TRUE(Eventually([&] {
        return State(0) == CallState::Menu && State(1) == CallState::Menu && Position(0).empty() &&
               Position(1).empty() &&
               !Calls().Inspect(0, [](const ChannelCall& c) { return c.bridge.bridged.load(); });
    }));
    stop = true;
    window.join();
    tick.join();
    console_->Close();
    console_->StopWorkers();
}

// A prompt load that hangs on a slow disk holds up its own channel only: the
// window's timer tick of that channel returns at once, the other channel's
// call starts, and the stalled channel's key runs after the load, in order.
TEST_F(Workers, ASlowLoadHoldsUpItsChannelOnly) {
    StartWithWorkers();
    RaiseCall(0, "100");
    ASSERT_TRUE(Eventually([&] { return LastLoaded(0) == "/v/root.wav"; }));
    engine_.Audio(0).StallLoads(true);
    engine_.Raise(EVT_DTMF, 0, '1'); // one.wav: PromptPlayer waits in its load
    ASSERT_TRUE(Eventually([&] { return engine_.Audio(0).LoadWaiting(); }));
    engine_.Audio(0).Finish();
    scheduler_.Tick(); // the window thread: channel 0 is busy, the tick is skipped
    engine_.Raise(EVT_DTMF, 0, '2');
    RaiseCall(1, "200");
    EXPECT_TRUE(Eventually([&] { return View(1).userStatus == "Menu"; }));
    EXPECT_EQ(Position(1), "");
    engine_.Audio(0).StallLoads(false);
    EXPECT_TRUE(Eventually([&] { return Position(0) == "12"; }));
    EXPECT_TRUE(Eventually([&] { return LastLoaded(0) == "/v/twelve.wav"; }));
    console_->Close();
    console_->StopWorkers();
}

} // namespace
} // namespace ivr::test
