// SPDX-License-Identifier: Apache-2.0
// Open and close sequences: results 2, 4, 5 and errno, events 0, 1 and 2,
// card status 0, short and failed card answers.
#include <gtest/gtest.h>

#include <cerrno>

#include "engine_error.h"
#include "engine_harness.h"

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
