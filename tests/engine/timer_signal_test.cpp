// SPDX-License-Identifier: Apache-2.0
// The timer thread's steps and the signal thread's status handling, run step
// by step on fake cards: first reports, lamps, ring cadence, FXS flash
// window, FXO line states, flash, dial done, caller-ID states, a lost card.
#include <poll.h>

#include <gtest/gtest.h>

#include "card_loss.h"
#include "engine_harness.h"

namespace lc::test {
namespace {

using Requests = std::vector<std::vector<uint8_t>>;

// Card 0: FXO 0-3, FXS 4-7, USA (flash 25 / 350 ms, ring 1000 / 4000 ms).
class Loops : public testing::Test {
  protected:
    Loops() : h({"OOOOSSSS"}) {}
    void SetUp() override {
        ASSERT_EQ(h.open(), LC_OK);
        h.timer(1); // first reports
        h.log.clear();
        h.card(0).clearRequests();
    }
    // Status change on a port, handled as the signal thread would.
    void status(unsigned port, uint8_t value) {
        h.card(0).changeStatus(port, value);
        engine::HandleCardStatus(h.core(), 0);
    }
    std::vector<uint8_t> lineFeeds() {
        std::vector<uint8_t> out;
        for (auto& r : h.card(0).requestsOf(84))
            out.push_back(r[3]);
        return out;
    }
    Harness h;
};

TEST(TimerFirstStep, ReportsEveryLineOnceAndSetsTheLamps) {
    Harness h({"OOXOSSSS"});
    ASSERT_EQ(h.open(), LC_OK);
    h.log.clear();
    h.timer(3);
    const auto events = h.log.all();
    ASSERT_EQ(events.size(), 7u);
    for (auto& e : events) {
        if (e.channel < 4) {
            EXPECT_EQ(e.code, EVT_LINE_STATE);
            EXPECT_EQ(e.value, LC_LINE_IDLE);
        } else {
            EXPECT_EQ(e.code, EVT_FXS_ONHOOK);
            EXPECT_EQ(e.value, 0u);
        }
    }
    EXPECT_EQ(h.card(0).requestsOf(3).size(), 7u); // lamp steady on for line state 1
}

// A ring that the signal thread sees before the first report of its line has
// been raised (before the timer's first step, or while that step raises it)
// is held back until the report is out: the idle state comes first, then the
// ring, and the card's status eventfd is signalled for the held change.
TEST(TimerFirstStep, ARingSeenBeforeTheFirstReportComesAfterIt) {
    struct Case {
        const char* name;
        bool duringTheRaise; // the ring is handled inside the callback of the first report
    };
    for (const Case& test : {Case{"BeforeTheStep", false}, Case{"WhileTheStepRaises", true}}) {
        SCOPED_TRACE(test.name);
        Harness h({"OOOOSSSS"});
        ASSERT_EQ(h.open(), LC_OK);
        h.log.clear();
        const platform::EventFd& statusEvent = *h.core().cardEvents[0];
        auto ring = [&] {
            h.card(0).changeStatus(0, engine::kStatusRing);
            statusEvent.reset();
            engine::HandleCardStatus(h.core(), 0);
        };
        if (test.duringTheRaise)
            h.log.onEvent = [&, rung = false](const LoggedEvent& e) mutable {
                if (!rung && e.code == EVT_LINE_STATE) {
                    rung = true;
                    ring();
                }
            };
        else
            ring();
        h.timer(1);
        h.log.onEvent = nullptr;
        pollfd readable{statusEvent.fd(), POLLIN, 0};
        EXPECT_EQ(poll(&readable, 1, 0), 1) << "the held change is not signalled";
        statusEvent.reset();
        engine::HandleCardStatus(h.core(), 0);
        std::vector<uintptr_t> line0;
        for (auto& e : h.log.of(EVT_LINE_STATE))
            if (e.channel == 0)
                line0.push_back(e.value);
        EXPECT_EQ(line0, (std::vector<uintptr_t>{LC_LINE_IDLE, LC_LINE_RINGING}));
    }
}

// A set rung before the timer's first step has no first report to wait for
// (its ring is its state): the card's status changes are not held back for it.
TEST(TimerFirstStep, ASetRungBeforeTheFirstStepHoldsNoStatusBack) {
    Harness h({"OOOOSSSS"});
    ASSERT_EQ(h.open(), LC_OK);
    CallerIdRecord record{};
    ASSERT_EQ(h.control(CMD_FXS_RING, 5, &record, sizeof record), LC_OK);
    h.timer(1);
    h.log.clear();
    h.card(0).changeStatus(0, engine::kStatusRing);
    engine::HandleCardStatus(h.core(), 0);
    const auto states = h.log.of(EVT_LINE_STATE);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].channel, 0);
    EXPECT_EQ(states[0].value, LC_LINE_RINGING);
}

// Messages waiting on an idle set: the lamp is on for 10 steps (500 ms) and
// off for 30 (1500 ms), from the step that set the cadence on.
TEST_F(Loops, MessageWaitingLampBlinksFiveHundredOnFifteenHundredOff) {
    h.channel(4).messageWaiting.set(true);
    std::vector<std::pair<int, uint8_t>> changes; // step, driver command 3 (on) or 4 (off)
    for (int step = 0; step < 81; ++step) {
        h.card(0).clearRequests();
        h.timer(1);
        for (const auto& r : h.card(0).requests())
            if ((r[0] == 3 || r[0] == 4) && r[1] == 4)
                changes.emplace_back(step, r[0]);
    }
    EXPECT_EQ(changes, (std::vector<std::pair<int, uint8_t>>{{0, 3}, {10, 4}, {40, 3}, {50, 4}, {80, 3}}));
}

TEST_F(Loops, LostCardForgetsItsCallsAndComesBackOnlyWithItsPorts) {
    status(0, 1); // a call on FXO 0
    ASSERT_EQ(h.channel(0).lineState, engine::LineState::OffHook);
    h.log.clear();
    engine::ReportCardLost(h.core(), 0);
    const auto lost = h.log.of(EVT_CARD_LOST);
    ASSERT_EQ(lost.size(), 8u);
    for (uint16_t c = 0; c < 8; ++c) {
        EXPECT_EQ(lost[c].channel, c);
        EXPECT_EQ(lost[c].value, 0u);
    }
    EXPECT_EQ(h.channel(0).lineState, engine::LineState::CardLost);
    EXPECT_EQ(h.channel(0).status.get(), 0);
    h.card(0).clearRequests();
    h.timer(3);
    h.signal();
    EXPECT_TRUE(h.card(0).requests().empty()) << "nothing is sent to a lost card";

    h.card(0).back = false; // the driver is not back yet
    EXPECT_FALSE(engine::TryRestoreCard(h.core(), 0));
    h.card(0).back = true;
    h.card(0).replies[2] = {1, 2, 2, 2, 2, 2, 2, 2, 2, 7, 7, 7, 7, 7, 7, 7, 7}; // other port types
    EXPECT_FALSE(engine::TryRestoreCard(h.core(), 0));
    h.card(0).replies[2] = {1, 2, 2}; // short
    EXPECT_FALSE(engine::TryRestoreCard(h.core(), 0));
    h.card(0).replies.erase(2);
    EXPECT_TRUE(h.log.of(EVT_CARD_BACK).empty());
    h.card(0).clearRequests();
    h.card(0).portStatus[4] = 1; // a set lifted meanwhile
    ASSERT_TRUE(engine::TryRestoreCard(h.core(), 0));
    EXPECT_EQ(h.card(0).requestsOf(2), (Requests{{2, 71, 0, 0, 0, 0}})) << "country code again";
    EXPECT_EQ(h.card(0).requestsOf(17).size(), 4u);
    EXPECT_EQ(h.card(0).requestsOf(33).size(), 4u);
    EXPECT_EQ(h.log.of(EVT_CARD_BACK).size(), 8u);
    EXPECT_EQ(h.channel(4).status.get(), 1);
    h.timer(1); // first states as after open
    EXPECT_EQ(h.log.of(EVT_LINE_STATE).size(), 4u);
    EXPECT_EQ(h.log.of(EVT_FXS_ONHOOK).size(), 4u);
}

TEST_F(Loops, RingCadenceWithOnTwoZeroCyclesOnOneOffOne) {
    const uint16_t cadence[6] = {1000, 4000, 0, 0, 0, 0};
    ASSERT_EQ(h.control(CMD_FXS_SET_CADENCE, 4, cadence, 12), LC_OK);
    ASSERT_EQ(h.control(CMD_FXS_RING, 4), LC_OK);
    // Phases: 0 ring 20 units, 1 on-hook transmission 10, 2 caller-ID gap
    // 80 - 10 = 70, 3 -> 7 ring on2 = on1 (cadence defaulted), then 8 forward
    // off1, 9 -> 3 ring again...
    auto phaseAfter = [&](int steps) {
        h.timer(steps);
        return h.channel(4).ringPhase;
    };
    EXPECT_EQ(lineFeeds(), (std::vector<uint8_t>{4}));
    EXPECT_EQ(phaseAfter(18), 0u);
    EXPECT_EQ(phaseAfter(1), 1u);
    EXPECT_EQ(lineFeeds(), (std::vector<uint8_t>{4, 2}));
    EXPECT_EQ(phaseAfter(9), 2u);
    EXPECT_TRUE(h.card(0).requestsOf(54).empty()); // no caller-ID signal
    EXPECT_EQ(phaseAfter(69), 3u);
    EXPECT_EQ(lineFeeds(), (std::vector<uint8_t>{4, 2, 4}));
    EXPECT_EQ(phaseAfter(19), 4u);
    EXPECT_EQ(lineFeeds(), (std::vector<uint8_t>{4, 2, 4, 1}));
    EXPECT_EQ(h.channel(4).ringTimer, 4000u / 50);
}

TEST_F(Loops, RingCadenceCountryWithoutSecondPairGoesThroughPhaseSeven) {
    ASSERT_EQ(h.control(CMD_FXS_RING, 4), LC_OK); // USA: on2 = 0
    h.timer(19 + 9 + 69);
    EXPECT_EQ(h.channel(4).ringPhase, 7u);
    h.timer(19);
    EXPECT_EQ(h.channel(4).ringPhase, 8u);
    EXPECT_EQ(lineFeeds(), (std::vector<uint8_t>{4, 2, 4, 1}));
    h.timer(79);
    EXPECT_EQ(h.channel(4).ringPhase, 7u); // 9 -> 3 -> 7
    EXPECT_EQ(lineFeeds(), (std::vector<uint8_t>{4, 2, 4, 1, 4}));
}

TEST_F(Loops, RingStopsWhenThePhoneIsLifted) {
    ASSERT_EQ(h.control(CMD_FXS_RING, 4), LC_OK);
    status(4, 1);
    EXPECT_EQ(h.log.of(EVT_FXS_OFFHOOK).size(), 1u);
    EXPECT_EQ(h.channel(4).lineState, engine::LineState::OffHook);
    h.timer(100);
    EXPECT_EQ(lineFeeds(), (std::vector<uint8_t>{4}));
}

TEST_F(Loops, FxsFlashWindow) {
    status(4, 1); // lifted
    ASSERT_EQ(h.log.of(EVT_FXS_OFFHOOK).size(), 1u);
    // A bounce: on-hook for one 50 ms unit, not more than (25 + 49) / 50 = 1.
    status(4, 0);
    h.timer(1);
    status(4, 1);
    EXPECT_TRUE(h.log.of(EVT_FLASH).empty());
    EXPECT_EQ(h.log.of(EVT_FXS_OFFHOOK).size(), 1u);
    // A flash: on-hook 3 units, inside the flash maximum of 7.
    status(4, 0);
    h.timer(3);
    status(4, 1);
    EXPECT_EQ(h.log.of(EVT_FLASH).size(), 1u);
    EXPECT_TRUE(h.log.of(EVT_FXS_ONHOOK).empty());
    // Hung up: event 6 when the flash maximum has passed.
    const uint8_t tone = 2;
    ASSERT_EQ(h.control(CMD_PLAY_TONE, 4, &tone, 1), LC_OK);
    status(4, 0);
    h.timer(5);
    EXPECT_TRUE(h.log.of(EVT_FXS_ONHOOK).empty());
    h.timer(1);
    EXPECT_EQ(h.log.of(EVT_FXS_ONHOOK).size(), 1u);
    EXPECT_EQ(h.channel(4).lineState, engine::LineState::Idle);
    EXPECT_EQ(h.channel(4).toneNumber.get(), 0);
    status(4, 1);
    EXPECT_EQ(h.log.of(EVT_FXS_OFFHOOK).size(), 2u);
}

TEST_F(Loops, FxsIgnoredStatus) {
    status(4, 0x81);
    EXPECT_TRUE(h.log.all().empty());
    EXPECT_EQ(h.channel(4).status.get(), 0);
}

TEST_F(Loops, FxoLineStates) {
    status(0, engine::kStatusRing);
    status(0, engine::kStatusRing | engine::kStatusOffHook);
    status(0, engine::kStatusOffHook); // ring bit drops after the answer: still off-hook
    status(0, 0);
    std::vector<uintptr_t> states;
    for (auto& e : h.log.of(EVT_LINE_STATE)) {
        EXPECT_EQ(e.channel, 0);
        states.push_back(e.value);
    }
    EXPECT_EQ(states, (std::vector<uintptr_t>{3, 2, 2, 1}));
}

TEST_F(Loops, OutOfRangePortIsAcknowledged) {
    h.card(0).script = [n = 0](std::span<const uint8_t> r, uint8_t* reply) mutable -> std::optional<int> {
        if (r[0] == 7 && n++ == 0) {
            reply[0] = 11;
            return 1;
        }
        return std::nullopt;
    };
    engine::HandleCardStatus(h.core(), 0);
    EXPECT_EQ(h.card(0).requestsOf(8), (Requests{{8, 3}}));
    EXPECT_TRUE(h.card(0).requestsOf(17).empty());
}

TEST_F(Loops, FxoFlashCompletesWithEventNine) {
    status(0, engine::kStatusOffHook);
    ASSERT_EQ(h.control(CMD_FXO_FLASH, 0), LC_OK);
    status(0, 0); // the flash's on-hook: not reported
    EXPECT_TRUE(h.channel(0).flashPending.get());
    h.timer(4); // flash time 200 ms: the off-hook follows on the fifth step
    EXPECT_TRUE(h.card(0).requestsOf(18).empty());
    h.timer(1);
    EXPECT_EQ(h.card(0).requestsOf(18).size(), 1u);
    status(0, engine::kStatusOffHook);
    EXPECT_EQ(h.log.of(EVT_FLASH).size(), 1u);
    std::vector<uintptr_t> states;
    for (auto& e : h.log.of(EVT_LINE_STATE))
        states.push_back(e.value);
    EXPECT_EQ(states, (std::vector<uintptr_t>{2}));
}

TEST_F(Loops, DialDoneRaisesEventEightAndRestoresDetection) {
    status(0, engine::kStatusOffHook);
    ASSERT_EQ(h.control(CMD_DIAL, 0, "555,1234", 8), LC_OK);
    h.timer(1);
    ASSERT_EQ(h.channel(0).detectFlags.get(), engine::kDetectParked);
    status(0, engine::kStatusOffHook | engine::kStatusDialling);
    status(0, engine::kStatusOffHook);
    const auto done = h.log.of(EVT_DIAL_DONE);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].text(), "555,1234");
    EXPECT_EQ(h.channel(0).detectFlags.get(), engine::kDetectReceived);
    EXPECT_FALSE(h.channel(0).dialling);
    // The hang-up detector is re-armed once the re-arm countdown has run.
    h.timer(19);
    EXPECT_TRUE(h.channel(0).hangupArmed.get());
}

TEST_F(Loops, RearmWaitsWhileDialling) {
    status(0, engine::kStatusOffHook);
    ASSERT_EQ(h.control(CMD_DIAL, 0, "5", 1), LC_OK);
    h.timer(1);
    h.timer(18);
    EXPECT_FALSE(h.channel(0).hangupArmed.get());
    EXPECT_EQ(h.channel(0).rearmCountdown.get(), 20); // restarted
}

TEST_F(Loops, CallerIdStatesModeZero) {
    status(0, engine::kStatusRing);
    EXPECT_EQ(h.channel(0).callerIdState.get(), engine::CallerIdState::Receiving);
    h.channel(0).callerIdState.set(engine::CallerIdState::Reported);
    status(0, engine::kStatusRing); // still ringing: stays reported
    EXPECT_EQ(h.channel(0).callerIdState.get(), engine::CallerIdState::Reported);
    status(0, 0);
    EXPECT_EQ(h.channel(0).callerIdState.get(), engine::CallerIdState::Idle);
}

TEST_F(Loops, CallerIdStatesModeTwo) {
    const uint8_t mode = LC_CALLERID_OFFHOOK_FSK;
    ASSERT_EQ(h.control(CMD_SET_CALLERID_MODE, 0, &mode, 1), LC_OK);
    auto& ch = h.channel(0);
    status(0, engine::kStatusRing);
    EXPECT_EQ(ch.callerIdState.get(), engine::CallerIdState::FirstRing);
    EXPECT_EQ(ch.callerIdTimeout.get(), 120);
    ch.callerIdState.set(engine::CallerIdState::Receiving); // the tick has gone off-hook
    status(0, engine::kStatusOffHook);
    EXPECT_EQ(ch.status.get(), engine::kStatusRing);    // ignored
    EXPECT_TRUE(h.log.of(EVT_LINE_STATE).size() == 1u); // only the ring
    // Time-out of state 2: state 3 and on-hook.
    ch.callerIdTimeout.set(2);
    h.timer(1);
    EXPECT_EQ(ch.callerIdState.get(), engine::CallerIdState::NumberKept);
    EXPECT_EQ(h.card(0).requestsOf(19).size(), 1u);
    status(0, engine::kStatusRing);
    EXPECT_EQ(ch.callerIdState.get(), engine::CallerIdState::RingAfterNumber);
    ch.callerIdState.set(engine::CallerIdState::Reported);
    status(0, 0);
    EXPECT_EQ(ch.callerIdState.get(), engine::CallerIdState::Idle);
}

} // namespace
} // namespace lc::test
