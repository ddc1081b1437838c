// SPDX-License-Identifier: Apache-2.0
// The engine with its real threads (3 ms tick, timer thread, signal thread)
// against a card served over the device sockets: first reports, status
// events through the eventfd, DTMF from the tick, posted driver requests,
// commands from inside the callback, and commands racing the loops.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include "engine_harness.h"
#include "event_wait.h"
#include "socket_card_source.h"
#include "socket_fake_card.h"
#include "spandsp_frames.h"

namespace lc::test {
namespace {

class Threads : public testing::Test {
  protected:
    Threads()
        : fake(std::make_shared<FakeCard>("OOOOSSSS")), server(dir.cardPath(8, "card00"), fake),
          source(dir.path()), engine(source, true) {
        log.cardCount = 1;
        log.totalPorts = 8;
    }
    ~Threads() override { engine.close(); }
    uint32_t open() {
        OpenSettings s{69, 1, 160};
        return engine.open(&EventLog::Callback, reinterpret_cast<uintptr_t>(&log), &s);
    }
    std::size_t count(uint16_t code) { return log.of(code).size(); }

    DeviceDir dir;
    std::shared_ptr<FakeCard> fake;
    SocketFakeCard server;
    platform::SocketCardSource source;
    engine::TelephonyEngine engine;
    EventLog log;
};

TEST_F(Threads, LoopsRunOverTheDeviceSockets) {
    ASSERT_EQ(open(), LC_OK);
    EXPECT_EQ(count(EVT_CHANNEL_AUDIO), 8u);
    ASSERT_TRUE(WaitFor([&] { return count(EVT_LINE_STATE) == 4 && count(EVT_FXS_ONHOOK) == 4; }));

    fake->changeStatus(5, 1); // a set is lifted
    ASSERT_TRUE(WaitFor([&] { return count(EVT_FXS_OFFHOOK) == 1; }));
    EXPECT_EQ(log.of(EVT_FXS_OFFHOOK)[0].channel, 5);

    fake->changeStatus(0, 1);
    ASSERT_TRUE(WaitFor([&] { return count(EVT_LINE_STATE) == 5; }));
    for (const auto& frame : ToFrames(DtmfKeys("42"))) {
        Frames all(8, std::vector<uint8_t>(80, 0xFF));
        all[0] = frame;
        fake->queueFrames(all);
    }
    ASSERT_TRUE(WaitFor([&] { return count(EVT_DTMF) == 2; }));
    EXPECT_EQ(log.of(EVT_DTMF)[0].value, static_cast<uintptr_t>('4'));
    EXPECT_EQ(log.of(EVT_DTMF)[1].value, static_cast<uintptr_t>('2'));
    ASSERT_TRUE(WaitFor([&] { return !fake->written().empty(); }));
    EXPECT_EQ(fake->written()[0].size(), 640u);

    EXPECT_EQ(engine.close(), LC_OK);
    EXPECT_EQ(engine.close(), LC_ERR_NOT_OPEN);
}

struct Reentrant {
    engine::TelephonyEngine* engine;
    std::atomic<int> answered{0};
    std::atomic<int> results{0};
};

uint32_t AnswerFromCallback(uint32_t word, uintptr_t, uintptr_t user) {
    auto* r = reinterpret_cast<Reentrant*>(user);
    if (LC_EventCode(word) == EVT_FXS_OFFHOOK) {
        const uint8_t tone = 2;
        r->results +=
            static_cast<int>(r->engine->control(CMD_PLAY_TONE, LC_EventChannel(word), &tone, 1, nullptr, 0));
        uint8_t out = 0;
        r->results +=
            static_cast<int>(r->engine->control(CMD_GET_TONE, LC_EventChannel(word), nullptr, 0, &out, 1));
        r->answered += out == 2 ? 1 : 0;
    }
    return 0;
}

TEST_F(Threads, CallbackMayCallTheEngine) {
    Reentrant r{&engine};
    OpenSettings s{69, 1, 160};
    ASSERT_EQ(engine.open(&AnswerFromCallback, reinterpret_cast<uintptr_t>(&r), &s), LC_OK);
    fake->changeStatus(6, 1);
    ASSERT_TRUE(WaitFor([&] { return r.answered.load() == 1; }));
    EXPECT_EQ(r.results.load(), 0);
}

// A console's answer to the caller ID, from inside the callback.
struct Answering {
    engine::TelephonyEngine* engine;
    EventLog log;
};

uint32_t AnswerCallerId(uint32_t word, uintptr_t value, uintptr_t user) {
    auto* a = reinterpret_cast<Answering*>(user);
    a->log.add(word, value);
    if (LC_EventCode(word) == EVT_CALLER_ID)
        a->engine->control(CMD_FXO_OFFHOOK, LC_EventChannel(word), nullptr, 0, nullptr, 0);
    return 0;
}

// A card with every capability (a SIP card) over the sockets: the record
// handed over with the ring is answered from the signal thread's callback,
// and the far end's clearing hangs the line up; both are printed as the time
// from the card's status change to the engine's driver request.
TEST_F(Threads, CallOnACapableCardIsAnsweredAndReleasedByTheSignalThread) {
    fake->setCapabilities(LC_CAP_EARLY_CALLER_ID | LC_CAP_FAR_END_CLEARED | LC_CAP_DIGITAL);
    Answering a{&engine, {}};
    a.log.cardCount = 1;
    a.log.totalPorts = 8;
    OpenSettings s{69, 1, 160};
    ASSERT_EQ(engine.open(&AnswerCallerId, reinterpret_cast<uintptr_t>(&a), &s), LC_OK);
    ASSERT_TRUE(WaitFor([&] { return a.log.of(EVT_LINE_STATE).size() == 4; }));
    fake->offerCallerId(2, {1, '5', '5', '5', '0', '1', '0', '0', 0, 'E', 'v', 'e', 0});
    const auto rang = std::chrono::steady_clock::now();
    fake->changeStatus(2, engine::kStatusRing | engine::kStatusCallerId);
    ASSERT_TRUE(WaitFor([&] { return !fake->timesOf(18, 2).empty(); }));
    const auto answered = fake->timesOf(18, 2)[0];
    std::vector<LoggedEvent> call; // the events of port 2 after its first report
    for (const auto& e : a.log.all())
        if (e.channel == 2 && e.code != EVT_CHANNEL_AUDIO)
            call.push_back(e);
    ASSERT_EQ(call.size(), 3u);
    EXPECT_EQ(call[1].code, EVT_LINE_STATE);
    EXPECT_EQ(call[1].value, LC_LINE_RINGING);
    EXPECT_EQ(call[2].code, EVT_CALLER_ID);
    EXPECT_EQ(call[2].text(), "5550100");

    fake->changeStatus(2, engine::kStatusOffHook);
    ASSERT_TRUE(WaitFor([&] { return a.log.of(EVT_LINE_STATE).size() == 6; }));
    const auto cleared = std::chrono::steady_clock::now();
    fake->changeStatus(2, engine::kStatusOffHook | engine::kStatusFarEnd);
    ASSERT_TRUE(WaitFor([&] { return !fake->timesOf(19, 2).empty(); }));
    const auto released = fake->timesOf(19, 2)[0];
    ASSERT_TRUE(WaitFor([&] { return a.log.of(EVT_TONE).size() == 1; }));
    EXPECT_EQ(a.log.of(EVT_TONE)[0].value, LC_TONE_BUSY);
    using std::chrono::duration;
    std::printf("ring to off-hook %.2f ms, far end cleared to on-hook %.2f ms\n",
                duration<double, std::milli>(answered - rang).count(),
                duration<double, std::milli>(released - cleared).count());
    EXPECT_EQ(engine.close(), LC_OK);
}

TEST_F(Threads, CommandsRaceTheLoops) {
    ASSERT_EQ(open(), LC_OK);
    fake->changeStatus(0, 1);
    fake->changeStatus(4, 1);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        const Frames frames = ToFrames(DtmfKeys("1234567890"));
        std::size_t i = 0;
        while (!stop.load()) {
            Frames all(8, frames[i++ % frames.size()]);
            fake->queueFrames(all);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const uint8_t one = 1, both = 0x11, tone = 3, mode2 = 2, mode0 = 0;
    const uint16_t cadence[6] = {400, 200, 0, 0, 0, 0};
    const float gain = 1.5f;
    CallerIdRecord record{};
    std::snprintf(record.number, sizeof record.number, "%s", "5551234");
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(engine.control(CMD_SET_ECHO, 0, &one, 1, nullptr, 0), LC_OK);
        EXPECT_EQ(engine.control(CMD_SET_DETECT, i % 8, &both, 1, nullptr, 0), LC_OK);
        EXPECT_EQ(engine.control(CMD_PLAY_TONE, 4, &tone, 1, nullptr, 0), LC_OK);
        EXPECT_EQ(engine.control(CMD_FXS_SET_CADENCE, 5, cadence, 12, nullptr, 0), LC_OK);
        EXPECT_EQ(engine.control(CMD_FXS_RING, 5 + i % 3, &record, sizeof record, nullptr, 0), LC_OK);
        EXPECT_EQ(engine.control(CMD_SET_LINE_GAIN, 0, &gain, 4, nullptr, 0), LC_OK);
        EXPECT_EQ(engine.control(CMD_SET_CALLERID_MODE, 0, i % 2 ? &mode2 : &mode0, 1, nullptr, 0), LC_OK);
        EXPECT_EQ(engine.control(CMD_DIAL, 1, "12", 2, nullptr, 0), LC_OK);
        EXPECT_EQ(engine.control(i % 2 ? CMD_FXO_OFFHOOK : CMD_FXO_ONHOOK, 2, nullptr, 0, nullptr, 0), LC_OK);
        if (i % 20 == 0)
            fake->changeStatus(static_cast<unsigned>(i / 20 % 4), static_cast<uint8_t>(i % 40 ? 1 : 4));
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    stop.store(true);
    audio.join();
    EXPECT_TRUE(WaitFor([&] { return count(EVT_DTMF) > 0; }));
    EXPECT_EQ(engine.close(), LC_OK);
}

// The on-hook of a flash (driver command 19 to 18) as the card sees it, on
// the real timer thread: never shorter than the flash time (and the flash
// minimum), and about one timer step longer at most (the bound is generous:
// it is a loaded machine's scheduling, not a tolerance of the engine).
TEST_F(Threads, FlashOnHookLastsTheFlashTime) {
    using std::chrono::milliseconds;
    ASSERT_EQ(open(), LC_OK);
    struct Timing {
        uint16_t minimum, maximum, flashTime;
        milliseconds expected;
    };
    for (const Timing t : {Timing{25, 350, 200, milliseconds(200)}, Timing{300, 1000, 650, milliseconds(650)},
                           Timing{300, 1000, 100, milliseconds(300)}}) {
        SCOPED_TRACE(t.flashTime);
        const uint16_t timing[3] = {t.minimum, t.maximum, t.flashTime};
        ASSERT_EQ(engine.control(CMD_SET_FLASH_TIMING, 0, timing, 6, nullptr, 0), LC_OK);
        for (int i = 0; i < 2; ++i) {
            fake->clearRequests();
            ASSERT_EQ(engine.control(CMD_FXO_FLASH, 1, nullptr, 0, nullptr, 0), LC_OK);
            ASSERT_TRUE(WaitFor([&] { return !fake->timesOf(18, 1).empty(); }));
            const auto onHook = fake->timesOf(19, 1), offHook = fake->timesOf(18, 1);
            ASSERT_EQ(onHook.size(), 1u);
            const auto lasted = offHook[0] - onHook[0];
            // The fake driver stamps each request when its thread reads it, so
            // a late read of the on-hook shortens the span by that delay.
            EXPECT_GE(lasted, t.expected - milliseconds(5));
            EXPECT_LT(lasted, t.expected + milliseconds(50) + milliseconds(250));
        }
    }
}

TEST(ThreadsVanishingCard, TheOtherCardsAreStillServed) {
    DeviceDir dir;
    auto first = std::make_shared<FakeCard>("OOOOSSSS");
    auto second = std::make_shared<FakeCard>("OOOOOOOOOOOOOOOO");
    SocketFakeCard firstServer(dir.cardPath(8, "card00"), first);
    auto secondServer = std::make_unique<SocketFakeCard>(dir.cardPath(16, "card00"), second);
    platform::SocketCardSource source(dir.path());
    engine::TelephonyEngine engine(source, true);
    EventLog log;
    log.cardCount = 2;
    log.totalPorts = 24;
    OpenSettings s{69, 1, 160};
    ASSERT_EQ(engine.open(&EventLog::Callback, reinterpret_cast<uintptr_t>(&log), &s), LC_OK);
    ASSERT_EQ(log.of(EVT_CHANNEL_AUDIO).size(), 24u);
    secondServer.reset(); // the second card vanishes: reported lost on each of its 16 channels
    ASSERT_TRUE(WaitFor([&] { return log.of(EVT_CARD_LOST).size() == 16u; }));
    for (const auto& e : log.of(EVT_CARD_LOST)) {
        EXPECT_GE(e.channel, 8u);
        EXPECT_EQ(e.value, 1u) << "card index";
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(engine.control(CMD_FXO_OFFHOOK, 8, nullptr, 0, nullptr, 0), LC_OK);
    uint8_t out = 9;
    EXPECT_EQ(engine.control(CMD_REG_READ, 9, "\x01", 1, &out, 1), LC_OK);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "calls to a lost card fail quietly";
    first->changeStatus(4, 1);
    ASSERT_TRUE(WaitFor([&] { return log.of(EVT_FXS_OFFHOOK).size() == 1; }));
    first->clearWritten();
    first->queueAudio(std::vector<uint8_t>(640, 0xFF));
    ASSERT_TRUE(WaitFor([&] { return !first->written().empty(); }));
    EXPECT_EQ(engine.close(), LC_OK);
}

} // namespace
} // namespace lc::test
