// The engine opened against the simulator: discovery of an 8-port and a
// 16-port card with absent ports, the open events, the first line states, and
// a ring with caller ID arriving as event 5.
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

    static uint32_t callback(uint32_t word, uintptr_t value, uintptr_t user)
    {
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

    // Waits until an event matches; a copy of it.
    template <class Pred> std::optional<Event> wait_for(Pred pred, int seconds)
    {
        std::unique_lock lock(mutex);
        std::optional<Event> found;
        changed.wait_for(lock, std::chrono::seconds(seconds), [&] {
            for (const Event& e : events)
                if (pred(e)) {
                    found = e;
                    return true;
                }
            return false;
        });
        return found;
    }
    size_t count(uint16_t code, uintptr_t value)
    {
        std::lock_guard lock(mutex);
        return static_cast<size_t>(std::count_if(events.begin(), events.end(), [&](const Event& e) {
            return e.code == code && e.value == value;
        }));
    }
};

class EngineOnSimulator : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fresh_dir("sim-engine");
        harness_ = std::make_unique<SimHarness>(dir_, std::vector<std::string>{"OSXXOOOOSSSSOOOO", "OOOOSSSS"});
        ASSERT_TRUE(harness_->opened);
        setenv("LINECARD_DEVICE_DIR", dir_.c_str(), 1);
        collector_.cards = 2;
        collector_.ports = 24;
        const OpenSettings settings{static_cast<uint8_t>(*sim::find_country(country())), 1, 160};
        ASSERT_EQ(LC_DeviceIoOpen(&EventCollector::callback, reinterpret_cast<uintptr_t>(&collector_), &settings), 0u);
        opened_ = true;
    }
    void TearDown() override
    {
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

TEST_F(EngineOnSimulator, OpenReportsCardsPortsAudioAndFirstLineStates)
{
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
        const auto e = collector_.wait_for(
            [&](const Event& ev) { return ev.code == want && ev.channel == c; }, 5);
        ASSERT_TRUE(e) << "channel " << c;
        if (want == EVT_LINE_STATE) {
            EXPECT_EQ(e->value, LC_LINE_IDLE);
        }
    }
}

TEST_F(EngineOnSimulator, RingWithCallerIdArrivesAsEventFive)
{
    bool watch = false;
    // Simulator channel 9 is engine channel 8: port 0 of the 16-port card.
    ASSERT_EQ(harness_->sim.execute("ring 9 5551234 \"John Smith\"", watch), "ok");
    const auto ringing = collector_.wait_for(
        [](const Event& e) { return e.code == EVT_LINE_STATE && e.channel == 8 && e.value == LC_LINE_RINGING; }, 5);
    EXPECT_TRUE(ringing);
    const auto cid = collector_.wait_for([](const Event& e) { return e.code == EVT_CALLER_ID && e.channel == 8; }, 10);
    ASSERT_TRUE(cid);
    EXPECT_STREQ(cid->record.number, "5551234");
    EXPECT_STREQ(cid->record.name, "John Smith");
    EXPECT_EQ(std::strlen(cid->record.time), 8u);
}

// Reads watch lines until one equals want.
bool wait_line(sim::ControlClient& c, const std::string& want, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        const auto line = c.read_line(static_cast<int>(left.count()));
        if (line && *line == want)
            return true;
    }
    return false;
}

TEST_F(EngineOnSimulator, AnsweredCallCarriesFarEndKeysAndEngineDialling)
{
    auto watcher = sim::ControlClient::connect(dir_);
    ASSERT_TRUE(watcher);
    ASSERT_TRUE(watcher->request("watch"));
    bool watch = false;
    ASSERT_EQ(harness_->sim.execute("ring 1", watch), "ok");
    ASSERT_TRUE(collector_.wait_for(
        [](const Event& e) { return e.code == EVT_LINE_STATE && e.channel == 0 && e.value == LC_LINE_RINGING; }, 5));
    ASSERT_EQ(LC_DeviceIoControl(CMD_FXO_OFFHOOK, 0, nullptr, 0, nullptr, 0), 0u);
    ASSERT_TRUE(wait_line(*watcher, "answered 1", 5));
    ASSERT_EQ(harness_->sim.execute("dtmf 1 47#", watch), "ok");
    for (char key : std::string("47#"))
        EXPECT_TRUE(collector_.wait_for([key](const Event& e) { return e.code == EVT_DTMF && e.value == static_cast<uintptr_t>(key); }, 5))
            << key;
    const char digits[] = "12,9";
    ASSERT_EQ(LC_DeviceIoControl(CMD_DIAL, 0, digits, 4, nullptr, 0), 0u);
    EXPECT_TRUE(wait_line(*watcher, "dialled 1 12,9", 10));
    EXPECT_TRUE(collector_.wait_for([](const Event& e) { return e.code == EVT_DIAL_DONE && e.channel == 0; }, 5));
    ASSERT_EQ(harness_->sim.execute("hangup 1", watch), "ok");
    ASSERT_EQ(LC_DeviceIoControl(CMD_FXO_ONHOOK, 0, nullptr, 0, nullptr, 0), 0u);
    EXPECT_TRUE(wait_line(*watcher, "released 1", 10));
}

TEST_F(EngineOnSimulator, EngineRingsTheSetWithCallerIdAndTheSetAnswers)
{
    auto watcher = sim::ControlClient::connect(dir_);
    ASSERT_TRUE(watcher);
    ASSERT_TRUE(watcher->request("watch"));
    CallerIdRecord record{};
    std::strcpy(record.number, "0123456");
    std::strcpy(record.name, "Ann Lee");
    std::strcpy(record.time, "12301405");
    // Engine channel 4 is the first FXS set (simulator channel 5).
    ASSERT_EQ(LC_DeviceIoControl(CMD_FXS_RING, 4, &record, sizeof record, nullptr, 0), 0u);
    EXPECT_TRUE(wait_line(*watcher, "ringing 5", 5));
    EXPECT_TRUE(wait_line(*watcher, "callerid 5 0123456 \"Ann Lee\" 12301405", 10));
    bool watch = false;
    ASSERT_EQ(harness_->sim.execute("lift 5", watch), "ok");
    EXPECT_TRUE(collector_.wait_for([](const Event& e) { return e.code == EVT_FXS_OFFHOOK && e.channel == 4; }, 5));
}

class EngineInTheUk : public EngineOnSimulator {
protected:
    const char* country() const override { return "UK"; }
};

TEST_F(EngineInTheUk, EtsiV23CallerIdArrivesAsEventFive)
{
    bool watch = false;
    ASSERT_EQ(harness_->sim.execute("ring 4 02079460000 \"Ada L\" callerid=v23", watch), "ok");
    const auto cid = collector_.wait_for([](const Event& e) { return e.code == EVT_CALLER_ID && e.channel == 3; }, 10);
    ASSERT_TRUE(cid);
    EXPECT_STREQ(cid->record.number, "02079460000");
    EXPECT_STREQ(cid->record.name, "Ada L");
}

TEST_F(EngineOnSimulator, DtmfCallerIdBeforeTheFirstRing)
{
    const uint8_t mode = 1;
    ASSERT_EQ(LC_DeviceIoControl(CMD_SET_CALLERID_MODE, 0, &mode, 1, nullptr, 0), 0u);
    bool watch = false;
    ASSERT_EQ(harness_->sim.execute("ring 2 5550100 callerid=dtmf", watch), "ok");
    const auto cid = collector_.wait_for([](const Event& e) { return e.code == EVT_CALLER_ID && e.channel == 1; }, 10);
    ASSERT_TRUE(cid);
    // The card sends the ETSI framing "A number C"; the engine reports the keys it collected.
    EXPECT_NE(std::string(cid->record.number).find("5550100"), std::string::npos) << cid->record.number;
}

TEST_F(EngineOnSimulator, OffHookCallerIdExchange)
{
    const uint8_t mode = 2;
    ASSERT_EQ(LC_DeviceIoControl(CMD_SET_CALLERID_MODE, 0, &mode, 1, nullptr, 0), 0u);
    bool watch = false;
    ASSERT_EQ(harness_->sim.execute("ring 3 0312345678 callerid=jclip", watch), "ok");
    const auto cid = collector_.wait_for([](const Event& e) { return e.code == EVT_CALLER_ID && e.channel == 2; }, 15);
    ASSERT_TRUE(cid);
    EXPECT_STREQ(cid->record.number, "0312345678");
}

} // namespace
