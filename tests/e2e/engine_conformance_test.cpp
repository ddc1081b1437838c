// SPDX-License-Identifier: Apache-2.0
// The engine seen from outside, in this process over linecard-sim: a hook
// flash at the flash maximum never lasts longer than that maximum (the
// simulator times the on-hook), the message-waiting lamp blinks 500 ms on
// and 1500 ms off, and a get command refused on the tick thread leaves 0 in
// the caller's buffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "linecard.h"
#include "rig.h"

namespace e2e {
namespace {

constexpr uint8_t kUsa = 69;     // flash 25 / 350 ms
constexpr uint16_t kLine = 0;    // FXO port 1
constexpr uint16_t kSet = 4;     // FXS port 5
constexpr int kSetNumber = 5;    // as the simulator names it
constexpr uint8_t kRegister = 8; // any register: only the refusal matters

// A get command issued from inside the callback of a tick event.
struct TickProbe {
    std::mutex lock; // guards the fields below
    bool done = false;
    uint32_t result = 0;
    uint8_t out[2] = {0xAA, 0xAA};
};

uint32_t OnEvent(uint32_t word, uintptr_t, uintptr_t user) {
    if (LC_EventCode(word) != EVT_RECORD_BLOCK || LC_EventChannel(word) != kSet)
        return 0;
    auto* probe = reinterpret_cast<TickProbe*>(user);
    std::lock_guard hold(probe->lock);
    if (!probe->done) {
        probe->result = LC_DeviceIoControl(CMD_REG_READ, kSet, &kRegister, 1, probe->out, 1);
        probe->done = true;
    }
    return 0;
}

class EndToEndEngine : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(rig.StartSim({"OOOOSSSS"}));
        ::setenv("LINECARD_DEVICE_DIR", rig.DeviceDir().c_str(), 1);
        const OpenSettings settings{kUsa, 1, 160};
        ASSERT_EQ(LC_DeviceIoOpen(&OnEvent, reinterpret_cast<uintptr_t>(&probe), &settings), LC_OK);
        open = true;
    }
    void TearDown() override {
        if (open) {
            EXPECT_EQ(LC_DeviceIoClose(), LC_OK);
        }
    }

    Rig rig;
    TickProbe probe;
    bool open = false;
};

TEST_F(EndToEndEngine, FlashAtTheFlashMaximumNeverLastsLonger) {
    for (const uint16_t maximum : {400}) {
        SCOPED_TRACE(maximum);
        const uint16_t timing[3] = {25, maximum, maximum};
        ASSERT_EQ(LC_DeviceIoControl(CMD_SET_FLASH_TIMING, 0, timing, sizeof timing, nullptr, 0), LC_OK);
        ASSERT_EQ(LC_DeviceIoControl(CMD_FXO_OFFHOOK, kLine, nullptr, 0, nullptr, 0), LC_OK);
        // Flashes at different phases of the engine's 50 ms timer steps.
        for (const int gapMs : {610, 623, 637, 650, 663, 676}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
            const size_t from = rig.Events().Size();
            ASSERT_EQ(LC_DeviceIoControl(CMD_FXO_FLASH, kLine, nullptr, 0, nullptr, 0), LC_OK);
            const auto flash = rig.WaitEvent("flash", kLine + 1, from, 5s);
            ASSERT_TRUE(flash) << rig.Report();
            const int ms = std::stoi(rig.Events().At(*flash).text.substr(std::string("flash 1 ").size()));
            std::printf("engine: flash of %d ms for a maximum of %d ms\n", ms, maximum);
            EXPECT_LE(ms, maximum);
            EXPECT_GE(ms, 25);
        }
        ASSERT_EQ(LC_DeviceIoControl(CMD_FXO_ONHOOK, kLine, nullptr, 0, nullptr, 0), LC_OK);
        std::this_thread::sleep_for(700ms); // the on-hook guard
    }
}

TEST_F(EndToEndEngine, MessageWaitingLampBlinksHalfASecondInTwo) {
    // The lamp of the idle set is steadily on once the engine's first timer step has run.
    ASSERT_TRUE(rig.WaitEvent("lamp", kSetNumber, 0, 5s)) << rig.Report();
    const size_t from = rig.Events().Size();
    const uint8_t waiting = 1;
    ASSERT_EQ(LC_DeviceIoControl(CMD_FXS_MESSAGE_WAITING, kSet, &waiting, 1, nullptr, 0), LC_OK);
    // Three lamp-on edges: two whole cycles.
    std::vector<StampedLine> edges;
    for (size_t at = from; edges.size() < 5;) {
        const auto lamp = rig.WaitEvent("lamp", kSetNumber, at, 5s);
        ASSERT_TRUE(lamp) << rig.Report();
        const StampedLine line = rig.Events().At(*lamp);
        at = *lamp + 1;
        const bool on = line.text.ends_with(" on");
        if (edges.empty() ? on : on != edges.back().text.ends_with(" on"))
            edges.push_back(line);
    }
    const auto ms = [&](size_t a, size_t b) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(edges[b].at - edges[a].at).count();
    };
    std::printf("engine: lamp on %lld and %lld ms, off %lld and %lld ms\n", static_cast<long long>(ms(0, 1)),
                static_cast<long long>(ms(2, 3)), static_cast<long long>(ms(1, 2)),
                static_cast<long long>(ms(3, 4)));
    // The events are stamped as this process reads them: a generous margin.
    EXPECT_NEAR(ms(0, 1) + ms(2, 3), 1000, 60);
    EXPECT_NEAR(ms(0, 4), 4000, 60);
}

TEST_F(EndToEndEngine, GetCommandRefusedOnTheTickThreadGivesZero) {
    ASSERT_TRUE(rig.Ok("lift " + std::to_string(kSetNumber))); // the set's audio reaches the tick
    const auto deadline = Clock::now() + 5s;
    for (;;) {
        {
            std::lock_guard hold(probe.lock);
            if (probe.done)
                break;
        }
        ASSERT_LT(Clock::now(), deadline) << "no recorded block on the set's channel";
        std::this_thread::sleep_for(10ms);
    }
    std::lock_guard hold(probe.lock);
    EXPECT_EQ(probe.result, LC_ERR_WOULD_WAIT);
    EXPECT_EQ(probe.out[0], 0);
    EXPECT_EQ(probe.out[1], 0xAA); // one byte out
}

} // namespace
} // namespace e2e
