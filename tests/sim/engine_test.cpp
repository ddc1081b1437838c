// SPDX-License-Identifier: Apache-2.0
// The engine opened against the simulator: discovery of an 8-port and a
// 16-port card with absent ports, the open events, the first line states, and
// a ring with caller ID arriving as event 5, gains read back as written.
#include "linecard.h"
#include "phone_client.h"
#include "sim_harness.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

using namespace simtest;

namespace {

struct Event {
    uint16_t code;
    uint16_t channel;
    uintptr_t value;
    Bytes bytes;           // copied payload of events 0 and 1
    CallerIdRecord record; // copied payload of event 5
};

// Collects the engine's events (the callback runs on several engine threads).
struct EventCollector {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Event> events;
    size_t cards = 0;
    size_t ports = 0;

    static uint32_t callback(uint32_t word, uintptr_t value, uintptr_t user) {
        auto* self = reinterpret_cast<EventCollector*>(user);
        Event e{LC_EventCode(word), LC_EventChannel(word), value, {}, {}};
        const auto* bytes = reinterpret_cast<const uint8_t*>(value);
        if (e.code == EVT_CARD_STATUS)
            e.bytes.assign(bytes, bytes + self->cards);
        else if (e.code == EVT_PORT_LIST)
            e.bytes.assign(bytes, bytes + 2 * self->ports);
        else if (e.code == EVT_CALLER_ID)
            e.record = *reinterpret_cast<const CallerIdRecord*>(value);
        std::lock_guard lock(self->mutex);
        self->events.push_back(e);
        self->changed.notify_all();
        return 0;
    }

    // Waits until an event at or after index `from` matches; a copy of it.
    template <class Pred> std::optional<Event> wait_for(Pred pred, int seconds, size_t from = 0) {
        std::unique_lock lock(mutex);
        std::optional<Event> found;
        changed.wait_for(lock, std::chrono::seconds(seconds), [&] {
            for (size_t i = from; i < events.size(); ++i)
                if (pred(events[i])) {
                    found = events[i];
                    return true;
                }
            return false;
        });
        return found;
    }
    size_t size() {
        std::lock_guard lock(mutex);
        return events.size();
    }
    // Waits for a caller-ID event on the engine channel; a copy of it.
    std::optional<Event> wait_caller_id(uint16_t channel, int seconds) {
        return wait_for([channel](const Event& e) { return e.code == EVT_CALLER_ID && e.channel == channel; },
                        seconds);
    }
    size_t count(uint16_t code, uintptr_t value) {
        std::lock_guard lock(mutex);
        return static_cast<size_t>(std::count_if(events.begin(), events.end(), [&](const Event& e) {
            return e.code == code && e.value == value;
        }));
    }
};

class EngineOnSimulator : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fresh_dir("sim-engine");
        harness_ =
            std::make_unique<SimHarness>(dir_, std::vector<std::string>{"OSXXOOOOSSSSOOOO", "OOOOSSSS"});
        ASSERT_TRUE(harness_->opened);
        setenv("LINECARD_DEVICE_DIR", dir_.c_str(), 1);
        collector_.cards = 2;
        collector_.ports = 24;
        const OpenSettings settings{static_cast<uint8_t>(*sim::find_country(country())), 1, 160};
        ASSERT_EQ(
            LC_DeviceIoOpen(&EventCollector::callback, reinterpret_cast<uintptr_t>(&collector_), &settings),
            0u);
        opened_ = true;
    }
    void TearDown() override {
        if (opened_) {
            EXPECT_EQ(LC_DeviceIoClose(), 0u);
        }
        harness_.reset();
    }

    virtual const char* country() const { return "USA"; }

    std::string dir_;
    std::unique_ptr<SimHarness> harness_;
    EventCollector collector_;
    bool opened_ = false;
};

TEST_F(EngineOnSimulator, OpenReportsCardsPortsAudioAndFirstLineStates) {
    std::vector<Event> opening;
    {
        std::lock_guard lock(collector_.mutex);
        opening = collector_.events;
    }
    ASSERT_GE(opening.size(), 2u);
    EXPECT_EQ(opening[0].code, EVT_CARD_STATUS);
    EXPECT_EQ(opening[0].bytes, (Bytes{1, 1}));
    EXPECT_EQ(opening[1].code, EVT_PORT_LIST);
    // The 8-port card comes first although it was given second.
    const std::string letters = "OOOOSSSSOSXXOOOOSSSSOOOO";
    for (size_t c = 0; c < letters.size(); ++c) {
        EXPECT_EQ(opening[1].bytes[2 * c], letters[c]) << "channel " << c;
        EXPECT_EQ(opening[1].bytes[2 * c + 1], 1) << "channel " << c;
    }
    size_t audio_events = 0;
    for (const Event& e : opening)
        audio_events += e.code == EVT_CHANNEL_AUDIO ? 1 : 0;
    EXPECT_EQ(audio_events, 22u) << "one per present port";

    // The timer thread reports idle for every FXO channel and on-hook for every FXS.
    for (size_t c = 0; c < letters.size(); ++c) {
        if (letters[c] == 'X')
            continue;
        const uint16_t want = letters[c] == 'O' ? EVT_LINE_STATE : EVT_FXS_ONHOOK;
        const auto e =
            collector_.wait_for([&](const Event& ev) { return ev.code == want && ev.channel == c; }, 5);
        ASSERT_TRUE(e) << "channel " << c;
        if (want == EVT_LINE_STATE) {
            EXPECT_EQ(e->value, LC_LINE_IDLE);
        }
    }
}

TEST_F(EngineOnSimulator, RingWithCallerIdArrivesAsEventFive) {
    bool watch = false;
    // Simulator channel 9 is engine channel 8: port 0 of the 16-port card.
    ASSERT_EQ(harness_->sim.execute("ring 9 5551234 \"John Smith\"", watch), "ok");
    const auto ringing = collector_.wait_for(
        [](const Event& e) {
            return e.code == EVT_LINE_STATE && e.channel == 8 && e.value == LC_LINE_RINGING;
        },
        5);
    EXPECT_TRUE(ringing);
    const auto cid = collector_.wait_caller_id(8, 10);
    ASSERT_TRUE(cid);
    EXPECT_STREQ(cid->record.number, "5551234");
    EXPECT_STREQ(cid->record.name, "John Smith");
    EXPECT_EQ(std::strlen(cid->record.time), 8u);
}

TEST_F(EngineOnSimulator, AnsweredCallCarriesFarEndKeysAndEngineDialling) {
    auto watcher = sim::ControlClient::connect(dir_);
    ASSERT_TRUE(watcher);
    ASSERT_TRUE(watcher->request("watch"));
    bool watch = false;
    ASSERT_EQ(harness_->sim.execute("ring 1", watch), "ok");
    ASSERT_TRUE(collector_.wait_for(
        [](const Event& e) {
            return e.code == EVT_LINE_STATE && e.channel == 0 && e.value == LC_LINE_RINGING;
        },
        5));
    ASSERT_EQ(LC_DeviceIoControl(CMD_FXO_OFFHOOK, 0, nullptr, 0, nullptr, 0), 0u);
    ASSERT_TRUE(wait_line(*watcher, "answered 1", 5000));
    ASSERT_EQ(harness_->sim.execute("dtmf 1 47#", watch), "ok");
    for (char key : std::string("47#"))
        EXPECT_TRUE(collector_.wait_for(
            [key](const Event& e) { return e.code == EVT_DTMF && e.value == static_cast<uintptr_t>(key); },
            5))
            << key;
    const char digits[] = "12,9";
    ASSERT_EQ(LC_DeviceIoControl(CMD_DIAL, 0, digits, 4, nullptr, 0), 0u);
    EXPECT_TRUE(wait_line(*watcher, "dialled 1 12,9", 10000));
    EXPECT_TRUE(
        collector_.wait_for([](const Event& e) { return e.code == EVT_DIAL_DONE && e.channel == 0; }, 5));
    ASSERT_EQ(harness_->sim.execute("hangup 1", watch), "ok");
    ASSERT_EQ(LC_DeviceIoControl(CMD_FXO_ONHOOK, 0, nullptr, 0, nullptr, 0), 0u);
    EXPECT_TRUE(wait_line(*watcher, "released 1", 10000));
}

TEST_F(EngineOnSimulator, EngineRingsTheSetsWithCallerIdAndTheSetsAnswer) {
    auto watcher = sim::ControlClient::connect(dir_);
    ASSERT_TRUE(watcher);
    ASSERT_TRUE(watcher->request("watch"));
    CallerIdRecord record{};
    std::strcpy(record.number, "0123456");
    std::strcpy(record.name, "Ann Lee");
    std::strcpy(record.time, "12301405");
    // FXS sets on both cards (both write layouts): engine channel c is simulator channel c + 1.
    for (const uint16_t channel : {uint16_t{4}, uint16_t{9}, uint16_t{17}}) {
        const std::string n = std::to_string(channel + 1);
        ASSERT_EQ(LC_DeviceIoControl(CMD_FXS_RING, channel, &record, sizeof record, nullptr, 0), 0u);
        EXPECT_TRUE(wait_line(*watcher, "ringing " + n, 5000)) << n;
        EXPECT_TRUE(wait_line(*watcher, "callerid " + n + " 0123456 \"Ann Lee\" 12301405", 10000)) << n;
        bool watch = false;
        ASSERT_EQ(harness_->sim.execute("lift " + n, watch), "ok");
        EXPECT_TRUE(collector_.wait_for(
            [channel](const Event& e) { return e.code == EVT_FXS_OFFHOOK && e.channel == channel; }, 5))
            << n;
    }
}

// Gain level forms written with 146/148 read back with 145/147 through the
// simulator's driver, on both port types and both cards.
struct GainCase {
    std::vector<uint16_t> channels; // one on each card
    std::vector<uint8_t> levels;    // level forms that read back as written
};

TEST_F(EngineOnSimulator, GainLevelsReadBackAsWritten) {
    // FXO: levels up to 120 (+13.5 dB, the most whole dB and tenths can hold);
    // FXS: the whole range. Bit 7 is the path's switch bit.
    const GainCase cases[] = {
        {{0, 8}, {0, 1, 33, 65, 66, 67, 0x80 | 66, 100, 119, 120}},
        {{4, 17}, {0, 1, 2, 33, 65, 66, 67, 0x80 | 66, 100, 126, 127, 0x80 | 127}},
    };
    for (const GainCase& c : cases)
        for (const uint16_t channel : c.channels)
            for (const bool pathB : {false, true}) {
                const uint8_t get = pathB ? CMD_GET_GAIN_B : CMD_GET_GAIN_A;
                const uint8_t set = pathB ? CMD_SET_GAIN_B : CMD_SET_GAIN_A;
                uint8_t out = 0;
                ASSERT_EQ(LC_DeviceIoControl(get, channel, nullptr, 0, &out, 1), 0u);
                EXPECT_EQ(out, 66) << "0 dB at start, channel " << channel;
                for (const uint8_t level : c.levels) {
                    ASSERT_EQ(LC_DeviceIoControl(set, channel, &level, 1, nullptr, 0), 0u);
                    ASSERT_EQ(LC_DeviceIoControl(get, channel, nullptr, 0, &out, 1), 0u);
                    EXPECT_EQ(out, level) << "channel " << channel << (pathB ? " path B" : " path A");
                }
            }
}

TEST_F(EngineOnSimulator, LostCardIsReportedAndComesBackWhenTheSimulatorReturns) {
    bool watch = false;
    ASSERT_EQ(harness_->sim.execute("ring 1 5551234", watch), "ok");
    ASSERT_TRUE(collector_.wait_caller_id(0, 10));
    ASSERT_EQ(LC_DeviceIoControl(CMD_FXO_OFFHOOK, 0, nullptr, 0, nullptr, 0), 0u);

    harness_.reset(); // the card process ends: both cards close their connections
    // Channel 0 is on the 8-port card (index 0), channel 8 on the 16-port card (index 1).
    auto lost = [&](uint16_t channel, uintptr_t card) {
        return collector_.wait_for(
            [&](const Event& e) {
                return e.code == EVT_CARD_LOST && e.channel == channel && e.value == card;
            },
            10);
    };
    EXPECT_TRUE(lost(0, 0));
    EXPECT_TRUE(lost(7, 0));
    EXPECT_TRUE(lost(8, 1));
    EXPECT_TRUE(lost(23, 1));
    EXPECT_EQ(collector_.count(EVT_CARD_LOST, 0), 8u) << "once per channel of the 8-port card";
    EXPECT_EQ(collector_.count(EVT_CARD_LOST, 1), 14u) << "once per present port of the 16-port card";
    testing::internal::CaptureStderr();
    EXPECT_EQ(LC_DeviceIoControl(CMD_FXO_ONHOOK, 0, nullptr, 0, nullptr, 0), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "calls to a lost card fail quietly";

    const size_t before = collector_.size();
    harness_ = std::make_unique<SimHarness>(dir_, std::vector<std::string>{"OSXXOOOOSSSSOOOO", "OOOOSSSS"});
    ASSERT_TRUE(harness_->opened);
    auto after = [&](uint16_t code, uint16_t channel, uintptr_t value) {
        return collector_.wait_for(
            [&](const Event& e) { return e.code == code && e.channel == channel && e.value == value; }, 10,
            before);
    };
    EXPECT_TRUE(after(EVT_CARD_BACK, 0, 0));
    EXPECT_TRUE(after(EVT_CARD_BACK, 23, 1));
    EXPECT_TRUE(after(EVT_LINE_STATE, 0, LC_LINE_IDLE)) << "first line state again";
    EXPECT_TRUE(after(EVT_FXS_ONHOOK, 4, 0));
    ASSERT_EQ(harness_->sim.execute("ring 1 5550001", watch), "ok");
    const auto cid = collector_.wait_for(
        [](const Event& e) { return e.code == EVT_CALLER_ID && e.channel == 0; }, 10, before);
    ASSERT_TRUE(cid) << "the card's status events come again";
    EXPECT_STREQ(cid->record.number, "5550001");
}

TEST_F(EngineOnSimulator, MessageWaitingReachesTheIdleSetWithoutRingingAndBlinksItsLamp) {
    auto watcher = sim::ControlClient::connect(dir_);
    ASSERT_TRUE(watcher);
    ASSERT_TRUE(watcher->request("watch"));
    const uint16_t channel = 4;
    const uint8_t on = 1, off = 0;
    ASSERT_EQ(LC_DeviceIoControl(CMD_FXS_MESSAGE_WAITING, channel, &on, 1, nullptr, 0), 0u);
    EXPECT_TRUE(wait_line(*watcher, "mwi 5 on", 10000));
    // The lamp blinks: off and on again within a few seconds.
    EXPECT_TRUE(wait_line(*watcher, "lamp 5 off", 5000));
    EXPECT_TRUE(wait_line(*watcher, "lamp 5 on", 5000));
    bool watch = false;
    const std::string status = harness_->sim.execute("status", watch);
    EXPECT_NE(status.find("mwi=on"), std::string::npos) << status;
    ASSERT_EQ(LC_DeviceIoControl(CMD_FXS_MESSAGE_WAITING, channel, &off, 1, nullptr, 0), 0u);
    EXPECT_TRUE(wait_line(*watcher, "mwi 5 off", 10000));
    // An FXO channel has no set to tell.
    EXPECT_EQ(LC_DeviceIoControl(CMD_FXS_MESSAGE_WAITING, 0, &on, 1, nullptr, 0), uint32_t{LC_ERR_CHANNEL});
}

class EngineInTheUk : public EngineOnSimulator {
  protected:
    const char* country() const override { return "UK"; }
};

TEST_F(EngineInTheUk, EtsiV23CallerIdArrivesAsEventFive) {
    bool watch = false;
    ASSERT_EQ(harness_->sim.execute("ring 4 02079460000 \"Ada L\" callerid=v23", watch), "ok");
    const auto cid = collector_.wait_caller_id(3, 10);
    ASSERT_TRUE(cid);
    EXPECT_STREQ(cid->record.number, "02079460000");
    EXPECT_STREQ(cid->record.name, "Ada L");
}

// Caller ID in the other modes of CMD_SET_CALLERID_MODE, as the engine reports it.
struct CallerIdMode {
    const char* name;
    uint8_t mode;
    const char* ring;   // the simulator command
    uint16_t channel;   // the engine channel it rings
    int seconds;        // how long the signal may take
    const char* number; // the number reported
};

constexpr CallerIdMode kCallerIdModes[] = {
    // The card sends the framing "A number C"; the engine reports the number alone.
    {"DtmfCallerIdBeforeTheFirstRing", 1, "ring 2 5550100 callerid=dtmf", 1, 10, "5550100"},
    {"OffHookCallerIdExchange", 2, "ring 3 0312345678 callerid=jclip", 2, 15, "0312345678"},
};

class EngineCallerIdMode : public EngineOnSimulator, public testing::WithParamInterface<CallerIdMode> {};

TEST_P(EngineCallerIdMode, ReportsTheNumber) {
    const CallerIdMode& c = GetParam();
    ASSERT_EQ(LC_DeviceIoControl(CMD_SET_CALLERID_MODE, 0, &c.mode, 1, nullptr, 0), 0u);
    bool watch = false;
    ASSERT_EQ(harness_->sim.execute(c.ring, watch), "ok");
    const auto cid = collector_.wait_caller_id(c.channel, c.seconds);
    ASSERT_TRUE(cid);
    EXPECT_STREQ(cid->record.number, c.number);
}

INSTANTIATE_TEST_SUITE_P(EngineOnSimulator, EngineCallerIdMode, testing::ValuesIn(kCallerIdModes),
                         [](const testing::TestParamInfo<CallerIdMode>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
