// SPDX-License-Identifier: Apache-2.0
// Open and close sequences: results 2, 4, 5 and errno, events 0, 1 and 2,
// card status 0, short and failed card answers, failures that throw.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <stdexcept>
#include <system_error>

#include "c_boundary.h"
#include "engine_harness.h"
#include "pending_events.h"

namespace lc::test {
namespace {

TEST(OpenClose, NoCardGivesTwoAndCloseGivesFive) {
    Harness h({});
    EXPECT_EQ(h.open(), LC_ERR_NO_CARD);
    EXPECT_FALSE(h.source.locked); // the lock is released again
    EXPECT_EQ(h.engine.close(), LC_ERR_NOT_OPEN);
}

TEST(OpenClose, EnumerationErrorIsReturned) {
    Harness h({"OOOOOOOO"});
    h.source.openResult = ENOENT;
    EXPECT_EQ(h.open(), static_cast<uint32_t>(ENOENT));
    EXPECT_EQ(h.core().state.get(), engine::EngineState::Closed);
}

TEST(OpenClose, LockHeldGivesFour) {
    Harness h({"OOOOOOOO"});
    h.source.lockResult = LC_ERR_BUSY;
    EXPECT_EQ(h.open(), LC_ERR_BUSY);
    h.source.lockResult = LC_ERR_INSTANCE;
    EXPECT_EQ(h.open(), LC_ERR_INSTANCE);
}

TEST(OpenClose, TwiceOpenGivesFourTwiceCloseGivesFive) {
    Harness h({"OOOOSSSS"});
    EXPECT_EQ(h.open(), LC_OK);
    EXPECT_EQ(h.open(), LC_ERR_BUSY);
    EXPECT_EQ(h.engine.close(), LC_OK);
    EXPECT_EQ(h.engine.close(), LC_ERR_NOT_OPEN);
    EXPECT_FALSE(h.source.locked);
    EXPECT_EQ(h.open(), LC_OK); // open again from Closed
}

TEST(OpenClose, NullSettingsAreRefused) {
    Harness h({"OOOOSSSS"});
    EXPECT_EQ(h.engine.open(nullptr, 0, nullptr), LC_ERR_BAD_BUFFER);
    EXPECT_EQ(h.core().state.get(), engine::EngineState::NeverOpened);
}

TEST(OpenClose, EventsZeroOneTwoInOrderWithPayloads) {
    Harness h({"OOXOSSSS", "OOOOOOOOSSSSSSSS"});
    h.card(0).secondBytes = {11, 12, 13, 14, 15, 16, 17, 18};
    h.card(1).cardStatus = 3;
    ASSERT_EQ(h.open(), LC_OK);
    const auto events = h.log.all();
    ASSERT_EQ(events.size(), 2u + 23u);
    EXPECT_EQ(events[0].code, EVT_CARD_STATUS);
    EXPECT_EQ(events[0].channel, 0);
    EXPECT_EQ(events[0].bytes, (std::vector<uint8_t>{1, 3}));
    EXPECT_EQ(events[1].code, EVT_PORT_LIST);
    const auto& list = events[1].bytes;
    ASSERT_EQ(list.size(), 50u);
    EXPECT_EQ(list[0], 'O');
    EXPECT_EQ(list[1], 11);
    EXPECT_EQ(list[4], 'X');
    EXPECT_EQ(list[5], 1); // absent port
    EXPECT_EQ(list[8], 'S');
    EXPECT_EQ(list[9], 15);
    EXPECT_EQ(list[16], 'O');
    EXPECT_EQ(list[47 - 1], 'S');
    EXPECT_EQ(list[48], 0); // the list ends with a 0, 0 pair
    EXPECT_EQ(list[49], 0);
    std::vector<uint16_t> channels;
    for (std::size_t i = 2; i < events.size(); ++i) {
        EXPECT_EQ(events[i].code, EVT_CHANNEL_AUDIO);
        EXPECT_NE(events[i].value, 0u);
        channels.push_back(events[i].channel);
    }
    EXPECT_EQ(channels.front(), 0);
    EXPECT_EQ(channels[2], 3); // channel 2 is absent
    EXPECT_EQ(channels[7], 8); // second card, port 0
    EXPECT_EQ(channels.back(), 23);
}

TEST(OpenClose, OpenSendsCountryCodeAndEventfdAndReadsFirstStatus) {
    Harness h({"OOOOSSSS"});
    h.card(0).portStatus = {1, 0, 0, 0, 0, 1, 0, 0};
    ASSERT_EQ(h.open(9), LC_OK);
    auto info = h.card(0).requestsOf(2);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0], (std::vector<uint8_t>{2, 11, 0, 0, 0, 0}));
    EXPECT_GE(h.card(0).eventFd(), 0);
    EXPECT_EQ(h.card(0).requestsOf(17).size(), 4u);
    EXPECT_EQ(h.card(0).requestsOf(33).size(), 4u);
    EXPECT_EQ(h.channel(0).status.get(), 1);
    EXPECT_EQ(h.channel(5).status.get(), 1);
    // Flash time from CHINA's row: ((50 + 900 + 49) / 100) x 50 ms.
    EXPECT_EQ(h.core().settings.flashTime.get(), 450);
}

TEST(OpenClose, CardStatusZeroOpensWithoutChannels) {
    Harness h({"OOOOSSSS", "OOOOSSSS"});
    h.card(1).cardStatus = 0;
    ASSERT_EQ(h.open(), LC_OK);
    const auto events = h.log.all();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, EVT_CARD_STATUS);
    EXPECT_EQ(events[0].bytes, (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(h.core().state.get(), engine::EngineState::Open);
    EXPECT_EQ(h.control(CMD_GET_TONE, 0), LC_ERR_CHANNEL);
    EXPECT_EQ(h.engine.close(), LC_OK);
}

TEST(OpenClose, ShortInformationReplyLeavesTheOtherCardsServed) {
    Harness h({"OOOOSSSS", "OOOOOOOO"});
    h.card(0).replies[2] = {1, 2, 2}; // far shorter than 1 + 2 x 8 bytes
    testing::internal::CaptureStderr();
    ASSERT_EQ(h.open(), LC_OK);
    testing::internal::GetCapturedStderr();
    const auto status = h.log.of(EVT_CARD_STATUS);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].bytes, (std::vector<uint8_t>{0xFF, 1}));
    EXPECT_EQ(h.log.of(EVT_CHANNEL_AUDIO).size(), 8u);
    EXPECT_EQ(h.control(CMD_GET_TONE, 0), LC_ERR_CHANNEL);
    uint8_t tone = 9;
    EXPECT_EQ(h.control(CMD_GET_TONE, 8, nullptr, 0, &tone, 1), LC_OK);
    EXPECT_EQ(tone, 0);
}

TEST(OpenClose, EmptyOrFailedInformationReplyCountsAsAbsentCard) {
    Harness h({"OOOOSSSS", "SSSSSSSS"});
    h.card(0).failures[2] = ECONNRESET;
    h.card(1).replies[2] = {};
    testing::internal::CaptureStderr();
    ASSERT_EQ(h.open(), LC_OK);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR: DeviceIoControl returns 68."), std::string::npos) << err; // ECONNRESET = 0x68
    EXPECT_EQ(h.log.of(EVT_CHANNEL_AUDIO).size(), 0u);
    EXPECT_EQ(h.engine.close(), LC_OK);
}

TEST(OpenClose, CloseHangsUpOffHookLinesAndStopsRingingSets) {
    Harness h({"OOOOSSSS"});
    h.card(0).portStatus = {1, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(h.open(), LC_OK);
    ASSERT_EQ(h.control(CMD_FXS_RING, 5), LC_OK);
    h.card(0).clearRequests();
    ASSERT_EQ(h.engine.close(), LC_OK);
    EXPECT_EQ(h.card(0).requestsOf(19), (std::vector<std::vector<uint8_t>>{{19, 0}}));
    EXPECT_EQ(h.card(0).requestsOf(84), (std::vector<std::vector<uint8_t>>{{84, 5, 64, 1}}));
}

TEST(OpenClose, AnyStateCommandWorksWhileOpeningOthersGiveFive) {
    Harness h({"OOOOSSSS"});
    struct Probe {
        Harness* h;
        uint32_t getTone = 99, getEcho = 99, setCadence = 99;
        uint8_t echo = 7;
    } probe{&h};
    auto callback = [](uint32_t word, uintptr_t, uintptr_t user) -> uint32_t {
        auto* p = reinterpret_cast<Probe*>(user);
        if (LC_EventCode(word) == EVT_CHANNEL_AUDIO && LC_EventChannel(word) == 4) {
            uint8_t tone = 0;
            p->getTone = p->h->control(CMD_GET_TONE, 4, nullptr, 0, &tone, 1);
            p->getEcho = p->h->control(CMD_GET_ECHO, 4, nullptr, 0, &p->echo, 1);
            const uint16_t cadence[6] = {1000, 4000, 0, 0, 0, 0};
            p->setCadence = p->h->control(CMD_FXS_SET_CADENCE, 4, cadence, sizeof cadence);
        }
        return 0;
    };
    OpenSettings s{69, 1, 160};
    ASSERT_EQ(h.engine.open(callback, reinterpret_cast<uintptr_t>(&probe), &s), LC_OK);
    EXPECT_EQ(probe.getTone, LC_ERR_NOT_OPEN);
    EXPECT_EQ(probe.getEcho, LC_OK);
    EXPECT_EQ(probe.echo, 0);
    EXPECT_EQ(probe.setCadence, LC_OK);
}

// The opened country sets the flash: the line stays on-hook for its flash
// time, (minimum + maximum + 49) / 100 x 50 ms, and goes off-hook on the
// timer step after it. A country index past the table opens as ARGENTINA.
TEST(OpenClose, TheCountrysFlashTimeHoldsTheLineOnHook) {
    struct Case {
        uint8_t country;
        int steps; // timer steps of 50 ms until the off-hook
    };
    const Case cases[] = {
        {69, 5},   // USA: 25-350 ms, 200 ms
        {0, 12},   // ARGENTINA: 70-1000 ms, 550 ms
        {200, 12}, // past the table: ARGENTINA
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.country));
        Harness h({"OOOOSSSS"});
        ASSERT_EQ(h.open(c.country), LC_OK);
        h.card(0).clearRequests();
        ASSERT_EQ(h.control(CMD_FXO_FLASH, 0), LC_OK);
        h.timer(c.steps - 1);
        EXPECT_TRUE(h.card(0).requestsOf(18).empty());
        h.timer(1);
        EXPECT_EQ(h.card(0).requestsOf(18).size(), 1u);
    }
}

// Nothing thrown inside the engine crosses the C boundary: each kind of
// failure becomes its result code.
TEST(CBoundary, EveryExceptionBecomesAResultCode) {
    struct Case {
        const char* name;
        std::function<uint32_t()> body;
        uint32_t result;
    };
    const Case cases[] = {
        {"result", [] { return LC_ERR_CHANNEL; }, LC_ERR_CHANNEL},
        {"engine error", []() -> uint32_t { throw engine::EngineError{LC_ERR_OPENING}; }, LC_ERR_OPENING},
        {"no memory", []() -> uint32_t { throw std::bad_alloc(); }, LC_ERR_NO_MEMORY},
        {"no thread",
         []() -> uint32_t { throw std::system_error(EAGAIN, std::generic_category(), "thread start"); },
         LC_ERR_SYSTEM},
        {"other exception", []() -> uint32_t { throw std::logic_error("broken"); }, LC_ERR_INTERNAL},
        {"not an exception", []() -> uint32_t { throw 42; }, LC_ERR_INTERNAL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine::ResultOf(c.body), c.result) << c.name;
}

// An open that fails half-way (the system refuses a resource while the cards
// are queried) returns a code and leaves the engine closed: the next open works.
TEST(OpenClose, OpenThatThrowsLeavesTheEngineClosedAndOpensAgain) {
    Harness h({"OOOOSSSS"});
    h.card(0).script = [](std::span<const uint8_t> request, uint8_t*) -> std::optional<int> {
        if (request[0] == 2)
            throw std::system_error(EAGAIN, std::generic_category(), "card information");
        return std::nullopt;
    };
    EXPECT_EQ(h.open(), LC_ERR_SYSTEM);
    EXPECT_EQ(h.core().state.get(), engine::EngineState::Closed);
    EXPECT_FALSE(h.source.locked);
    EXPECT_TRUE(h.core().channels.empty());
    h.card(0).script = nullptr;
    EXPECT_EQ(h.open(), LC_OK);
    EXPECT_EQ(h.control(CMD_FXO_OFFHOOK, 0), LC_OK);
}

// More events in one step than the pending buffer holds: the first ones are
// raised, the rest counted as dropped.
TEST(OpenClose, PendingEventsPastTheBufferAreCounted) {
    Harness h({"OOOOSSSS"});
    ASSERT_EQ(h.open(), LC_OK);
    h.log.clear();
    engine::PendingEvents events;
    for (uint16_t i = 0; i < 6; ++i)
        events.add(i, EVT_FLASH);
    events.raise(h.core());
    EXPECT_EQ(h.log.of(EVT_FLASH).size(), 4u);
    EXPECT_EQ(h.core().droppedEvents.load(), 2u);
    events.add(0, EVT_FLASH);
    events.raise(h.core());
    EXPECT_EQ(h.core().droppedEvents.load(), 2u);
}

TEST(OpenClose, ApplicationDriverCallWhileOpeningGivesNine) {
    Harness h({"OOOOSSSS"});
    ASSERT_EQ(h.open(), LC_OK);
    auto& core = h.core();
    core.state.set(engine::EngineState::Opening);
    const uint8_t port = 0;
    try {
        core.driverCall(true, 83, 0, {&port, 1}, nullptr);
        ADD_FAILURE() << "no error raised";
    } catch (const engine::EngineError& e) {
        EXPECT_EQ(e.code, LC_ERR_OPENING);
    }
    EXPECT_EQ(core.driverCall(false, 83, 0, {&port, 1}, nullptr), 1); // the engine's own calls go through
    core.state.set(engine::EngineState::Open);
}

} // namespace
} // namespace lc::test
