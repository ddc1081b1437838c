// SPDX-License-Identifier: Apache-2.0
// Commands issued on the tick thread, from inside the callback of a tick
// event: they return at once without taking the command mutex and reach the
// card when the signal thread runs the posted ring, in the order issued.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include "engine_harness.h"

namespace lc::test {
namespace {

using Requests = std::vector<std::vector<uint8_t>>;
using Frames = std::vector<std::vector<uint8_t>>;

// Card "OOOOSSSS"; FXS channel 4 is off-hook, so every second tick raises a
// play request on the tick thread, and the test's handler runs inside it.
class TickCommands : public testing::Test {
  protected:
    void SetUp() override {
        h.card(0).portStatus[4] = 1;
        const OpenSettings s{69, 1, 160};
        ASSERT_EQ(h.engine.open(&TickCommands::Callback, reinterpret_cast<uintptr_t>(this), &s), LC_OK);
        h.card(0).changeStatus(4, 1);
        h.signal();
        h.timer(1);
        h.card(0).clearRequests();
    }
    static uint32_t Callback(uint32_t word, uintptr_t, uintptr_t user) {
        auto* self = reinterpret_cast<TickCommands*>(user);
        if (LC_EventCode(word) == EVT_PLAY_REQUEST && LC_EventChannel(word) == 4 && self->handler) {
            auto run = std::move(self->handler);
            run();
        }
        return 0;
    }
    // Ticks until the play request has run the handler.
    void tickUntilHandled() {
        for (int i = 0; i < 4 && handler; ++i) {
            h.card(0).queueFrames(Frames(8, std::vector<uint8_t>(80, 0xFF)));
            h.tick();
        }
        ASSERT_FALSE(handler);
    }
    Harness h{{"OOOOSSSS"}};
    std::function<void()> handler;
};

TEST_F(TickCommands, HandedOverAtOnceAndSentInOrderByTheSignalThread) {
    // Another thread holds the command mutex the whole time, as the timer
    // thread does across a slow driver call: the tick must not wait for it.
    std::promise<void> release;
    std::promise<void> held;
    std::thread holder([&] {
        std::lock_guard lock(h.core().commandMutex);
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    std::vector<uint32_t> results;
    uint8_t tone = 9;
    handler = [&] {
        results.push_back(h.control(CMD_FXO_OFFHOOK, 1));
        results.push_back(h.control(CMD_DIAL, 1, "12", 2));
        results.push_back(h.control(CMD_FXO_ONHOOK, 2));
        results.push_back(h.control(CMD_GET_TONE, 4, nullptr, 0, &tone, 1));
    };
    tickUntilHandled();
    release.set_value();
    holder.join();
    EXPECT_EQ(results, (std::vector<uint32_t>{LC_OK, LC_OK, LC_OK, LC_OK}));
    EXPECT_EQ(tone, 0); // a lock-free read runs at once
    EXPECT_TRUE(h.card(0).requests().empty());
    h.signal();
    EXPECT_EQ(h.card(0).requestsOf(18), (Requests{{18, 1}}));
    EXPECT_EQ(h.card(0).requestsOf(19), (Requests{{19, 2}}));
    EXPECT_EQ(h.card(0).requests().front(), (std::vector<uint8_t>{18, 1})); // in the order issued
    EXPECT_EQ(h.channel(1).dialCountdown, 20); // the off-hook emptied the ring and set its delay
    EXPECT_EQ(h.channel(1).lastDialString.data(), std::string("12"));
}

TEST_F(TickCommands, CheckedAtOnceAndRefusedWhenTheyWouldWait) {
    struct Case {
        uint8_t cmd;
        uint16_t channel;
        std::vector<uint8_t> in;
        bool nullIn;
        uint32_t result;
    };
    const std::vector<Case> cases = {
        {CMD_GET_GAIN_A, 4, {}, true, LC_ERR_WOULD_WAIT},                        // needs the driver's reply
        {CMD_REG_READ, 4, {64}, false, LC_ERR_WOULD_WAIT},                       // needs the driver's reply
        {CMD_PLAY_TONE, 4, {}, true, LC_ERR_BAD_BUFFER},                         // no input
        {CMD_SET_LED, 4, {1, 2}, false, LC_ERR_BAD_BUFFER},                      // short input
        {CMD_FXO_OFFHOOK, 4, {}, true, LC_ERR_CHANNEL},                          // an FXS channel
        {CMD_FXO_OFFHOOK, 2, {}, true, LC_OK},                                   //
        {CMD_DIAL, 0, std::vector<uint8_t>(161, '5'), false, LC_ERR_WOULD_WAIT}, // does not fit
    };
    std::vector<uint32_t> results;
    handler = [&] {
        for (const Case& c : cases) {
            uint8_t out[2] = {};
            results.push_back(h.control(c.cmd, c.channel, c.nullIn ? nullptr : c.in.data(),
                                        static_cast<uint32_t>(c.in.size()), out, sizeof out));
        }
    };
    tickUntilHandled();
    ASSERT_EQ(results.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(results[i], cases[i].result) << "case " << i;
    EXPECT_TRUE(h.card(0).requests().empty());
    h.core().sendPosted();
    EXPECT_EQ(h.card(0).requests(), (Requests{{18, 2}}));
}

// A get command refused because it needs the driver's reply leaves 0 in
// the bytes it would have written, as a driver call without a reply does.
TEST_F(TickCommands, RefusedGetCommandsGiveZeroInOut) {
    struct Case {
        uint8_t cmd;
        std::vector<uint8_t> in;
        std::vector<uint8_t> out; // after the refusal, from 0xAA 0xAA
    };
    const std::vector<Case> cases = {
        {CMD_GET_GAIN_A, {}, {0, 0xAA}}, {CMD_GET_GAIN_B, {}, {0, 0xAA}},
        {CMD_REG_READ, {64}, {0, 0xAA}}, {CMD_REG_WRITE, {64, 1}, {0, 0xAA}},
        {CMD_IND_READ, {28}, {0, 0}},    {CMD_IND_WRITE, {28, 1, 2}, {0, 0}},
        {CMD_AUX_READ, {1}, {0, 0xAA}},  {CMD_AUX_WRITE, {1, 2}, {0, 0xAA}},
    };
    std::vector<std::vector<uint8_t>> outs;
    std::vector<uint32_t> results;
    handler = [&] {
        for (const Case& c : cases) {
            std::vector<uint8_t> out(2, 0xAA);
            results.push_back(
                h.control(c.cmd, 4, c.in.data(), static_cast<uint32_t>(c.in.size()), out.data(), 2));
            outs.push_back(out);
        }
    };
    tickUntilHandled();
    ASSERT_EQ(outs.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(results[i], LC_ERR_WOULD_WAIT) << "case " << i;
        EXPECT_EQ(outs[i], cases[i].out) << "case " << i;
    }
}

TEST_F(TickCommands, AFullRingRefusesWithoutEffect) {
    unsigned accepted = 0, refused = 0;
    handler = [&] {
        const uint8_t mode = LC_TONE_DETECT_ON;
        for (unsigned i = 0; i < engine::PostedRequests::kCapacity + 10; ++i)
            (h.control(CMD_FXO_TONE_DETECT, 0, &mode, 1) == LC_OK ? accepted : refused)++;
    };
    tickUntilHandled();
    EXPECT_EQ(accepted, engine::PostedRequests::kCapacity);
    EXPECT_EQ(refused, 10u);
    h.signal();
    uint8_t mode = LC_TONE_DETECT_OFF; // the ring is empty again: commands are taken once more
    handler = [&] { EXPECT_EQ(h.control(CMD_FXO_TONE_DETECT, 0, &mode, 1), LC_OK); };
    tickUntilHandled();
    h.signal();
    EXPECT_EQ(h.channel(0).toneDetectMode.get(), LC_TONE_DETECT_OFF);
}

} // namespace
} // namespace lc::test
