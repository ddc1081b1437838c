// SPDX-License-Identifier: Apache-2.0
// Cards that announce capabilities in their card information (a SIP card):
// the caller-ID record handed over before the first ring, the far end's
// clearing reported by status bit 5, digital ports. A card without the
// capability byte, or without a bit, behaves as any analog card.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "card_loss.h"
#include "early_caller_id_reply.h"
#include "engine_harness.h"
#include "spandsp_frames.h"

namespace lc::test {
namespace {

using Requests = std::vector<std::vector<uint8_t>>;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kRing = engine::kStatusRing;
constexpr uint8_t kOffHook = engine::kStatusOffHook;
constexpr uint8_t kFarEnd = 0x20;   // status bit 5: the far end cleared
constexpr uint8_t kCallerId = 0x40; // status bit 6: a caller-ID record is pending
constexpr uint8_t kReadCallerId = 20, kOnHook = 19, kOffHookCommand = 18;
constexpr uint8_t kAllCapabilities = LC_CAP_EARLY_CALLER_ID | LC_CAP_FAR_END_CLEARED | LC_CAP_DIGITAL;
const std::vector<uint8_t> kSilentFrame(80, 0xFF);

// One card "OOOOSSSS" (FXO 0-3, FXS 4-7), USA.
class CardCaps : public testing::Test {
  protected:
    // capabilities: the byte appended to the card information, none if nullopt.
    void open(std::optional<uint8_t> capabilities, uint8_t callerIdMode = LC_CALLERID_FSK) {
        h = std::make_unique<Harness>(std::vector<std::string>{"OOOOSSSS"});
        h->card(0).setCapabilities(capabilities);
        ASSERT_EQ(h->open(), LC_OK);
        ASSERT_EQ(h->control(CMD_SET_CALLERID_MODE, 0, &callerIdMode, 1), LC_OK);
        h->timer(1);
        h->log.clear();
        h->card(0).clearRequests();
    }
    void status(unsigned port, uint8_t value) {
        h->card(0).changeStatus(port, value);
        h->signal();
    }
    // Ticks `frames` 10 ms frames of `frame` on port 0, doing the signal thread's work after each.
    void feed(const Frames& frames) {
        for (const auto& f : frames) {
            Frames all(8, kSilentFrame);
            all[0] = f;
            h->card(0).queueFrames(all);
            h->tick();
            h->signal();
        }
    }
    std::vector<uint16_t> codes() const {
        std::vector<uint16_t> out;
        for (const auto& e : h->log.all())
            out.push_back(e.code);
        return out;
    }
    uint8_t caps(uint16_t channel) {
        uint8_t out = 0xEE;
        EXPECT_EQ(h->control(CMD_GET_CARD_CAPS, channel, nullptr, 0, &out, 1), LC_OK);
        return out;
    }
    const CallerIdRecord& record(const LoggedEvent& e) {
        return *reinterpret_cast<const CallerIdRecord*>(e.bytes.data());
    }
    std::unique_ptr<Harness> h;
};

// No byte, a zero byte, or a byte without the bits: status bits 5 and 6 are
// not looked at, caller ID is received from the line's audio.
TEST_F(CardCaps, WithoutTheBitsTheCardIsAnAnalogCard) {
    for (const std::optional<uint8_t> byte :
         {std::optional<uint8_t>{}, std::optional<uint8_t>{0}, std::optional<uint8_t>{LC_CAP_DIGITAL}}) {
        SCOPED_TRACE(byte ? int(*byte) : -1);
        open(byte);
        EXPECT_EQ(caps(0), byte.value_or(0));
        EXPECT_EQ(caps(4), byte.value_or(0));
        h->card(0).offerCallerId(0, EarlyCallerIdReply(1, "123", "x"));
        status(0, kRing | kCallerId);
        EXPECT_TRUE(h->card(0).requestsOf(kReadCallerId).empty());
        EXPECT_EQ(codes(), std::vector<uint16_t>{EVT_LINE_STATE});
        EXPECT_EQ(h->channel(0).callerIdState.get(), engine::CallerIdState::Receiving) << "the receivers run";
        status(0, kOffHook);
        status(0, kOffHook | kFarEnd);
        EXPECT_TRUE(h->card(0).requestsOf(kOnHook).empty());
        EXPECT_TRUE(h->log.of(EVT_TONE).empty());
    }
}

TEST_F(CardCaps, RecordWithTheRingIsRaisedRightAfterTheRingingState) {
    open(kAllCapabilities);
    EXPECT_EQ(caps(0), kAllCapabilities);
    h->card(0).offerCallerId(0, EarlyCallerIdReply(1, "+4930123456", "Alice Example"));
    status(0, kRing | kCallerId);
    EXPECT_EQ(h->card(0).requestsOf(kReadCallerId), (Requests{{kReadCallerId, 0}}));
    ASSERT_EQ(codes(), (std::vector<uint16_t>{EVT_LINE_STATE, EVT_CALLER_ID}));
    const auto events = h->log.all();
    EXPECT_EQ(events[0].value, LC_LINE_RINGING);
    const CallerIdRecord& r = record(events[1]);
    EXPECT_STREQ(r.number, "+4930123456");
    EXPECT_STREQ(r.name, "Alice Example");
    EXPECT_STREQ(r.time, "12312359");
    // The FSK receiver does not run for this ring: no second record when its
    // 6 s without a message have passed.
    h->log.clear();
    feed(Frames(650, kSilentFrame));
    status(0, kRing);
    EXPECT_TRUE(h->log.of(EVT_CALLER_ID).empty());
    status(0, 0);
    EXPECT_EQ(h->channel(0).callerIdState.get(), engine::CallerIdState::Idle);
}

TEST_F(CardCaps, RecordBeforeTheRingWaitsForTheRing) {
    open(LC_CAP_EARLY_CALLER_ID);
    h->card(0).offerCallerId(0, EarlyCallerIdReply(1, "5550100", ""));
    status(0, kCallerId);
    EXPECT_EQ(h->card(0).requestsOf(kReadCallerId).size(), 1u) << "read at once";
    EXPECT_TRUE(h->log.all().empty());
    status(0, 0); // the card cleared bit 6 after the read
    EXPECT_TRUE(h->log.all().empty());
    status(0, kRing);
    ASSERT_EQ(codes(), (std::vector<uint16_t>{EVT_LINE_STATE, EVT_CALLER_ID}));
    EXPECT_STREQ(record(h->log.of(EVT_CALLER_ID).at(0)).number, "5550100");
    h->log.clear();
    status(0, kRing); // still the same ring
    EXPECT_TRUE(h->log.all().empty());
}

TEST_F(CardCaps, RecordDuringTheRingIsRaisedAtOnceAndEndsReception) {
    open(LC_CAP_EARLY_CALLER_ID);
    status(0, kRing);
    EXPECT_EQ(h->channel(0).callerIdState.get(), engine::CallerIdState::Receiving)
        << "no record yet: the receivers run";
    h->log.clear();
    h->card(0).offerCallerId(0, EarlyCallerIdReply(1, "5550100", "Bob"));
    status(0, kRing | kCallerId);
    EXPECT_EQ(codes(), std::vector<uint16_t>{EVT_CALLER_ID});
    EXPECT_EQ(h->channel(0).callerIdState.get(), engine::CallerIdState::Reported);
}

TEST_F(CardCaps, RecordHeldWhenTheLineIsSeizedInsteadIsDropped) {
    open(LC_CAP_EARLY_CALLER_ID);
    h->card(0).offerCallerId(0, EarlyCallerIdReply(1, "5550100", ""));
    status(0, kCallerId);
    status(0, kOffHook);
    status(0, 0);
    h->log.clear();
    status(0, kRing);
    EXPECT_EQ(codes(), std::vector<uint16_t>{EVT_LINE_STATE});
    EXPECT_EQ(h->channel(0).callerIdState.get(), engine::CallerIdState::Receiving);
}

TEST_F(CardCaps, ModeTwoDoesNotSeizeTheLineForARecordedRing) {
    open(LC_CAP_EARLY_CALLER_ID, LC_CALLERID_OFFHOOK_FSK);
    h->card(0).offerCallerId(0, EarlyCallerIdReply(1, "0312345678", ""));
    status(0, kRing | kCallerId);
    EXPECT_EQ(codes(), (std::vector<uint16_t>{EVT_LINE_STATE, EVT_CALLER_ID}));
    feed(Frames(5, kSilentFrame));
    h->timer(3);
    EXPECT_TRUE(h->card(0).requestsOf(kOffHookCommand).empty()) << "no off-hook to receive caller ID";
    status(0, 0);
    EXPECT_EQ(h->channel(0).callerIdState.get(), engine::CallerIdState::Idle);
}

TEST_F(CardCaps, WithheldAndUnavailableCallersGiveEmptyFields) {
    for (const uint8_t kind : {2, 3}) {
        SCOPED_TRACE(int(kind));
        open(LC_CAP_EARLY_CALLER_ID);
        h->card(0).offerCallerId(0, EarlyCallerIdReply(kind, "", ""));
        status(0, kRing | kCallerId);
        const auto events = h->log.of(EVT_CALLER_ID);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_STREQ(record(events[0]).number, "");
        EXPECT_STREQ(record(events[0]).name, "");
        EXPECT_STREQ(record(events[0]).time, "12312359");
    }
}

// A malformed record gives a debug line and no event; the ring then goes to
// the caller-ID receivers, as on any card.
TEST_F(CardCaps, MalformedRecordIsRefusedAndReceptionRuns) {
    const char* const refused = "ERROR: caller-ID record of card 0 port 0 refused.\n";
    struct Case {
        const char* what;
        Bytes reply;
        const char* line;
    };
    Bytes trailing = EarlyCallerIdReply(1, "123", "Bob");
    trailing.push_back('x');
    const Case cases[] = {
        {"unknown kind", EarlyCallerIdReply(9, "123", ""), refused},
        {"overlong number", EarlyCallerIdReply(1, std::string(40, '1'), ""), refused},
        {"overlong name", EarlyCallerIdReply(1, "1", std::string(60, 'n')), refused},
        {"80 bytes without a NUL", Bytes(80, '7'), refused},
        {"bytes after the name", trailing, refused},
        {"withheld with a number", EarlyCallerIdReply(2, "123", ""), refused},
        {"empty reply", {}, refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(LC_CAP_EARLY_CALLER_ID);
        h->card(0).offerCallerId(0, c.reply);
        testing::internal::CaptureStderr();
        status(0, kRing | kCallerId);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(codes(), std::vector<uint16_t>{EVT_LINE_STATE});
        EXPECT_EQ(h->channel(0).callerIdState.get(), engine::CallerIdState::Receiving);
    }
}

TEST_F(CardCaps, FarEndClearedReleasesTheLineAtOnce) {
    open(LC_CAP_FAR_END_CLEARED);
    status(0, kFarEnd); // on-hook: nothing to release
    status(0, kOffHook);
    h->log.clear();
    h->card(0).clearRequests();
    status(0, kOffHook | kFarEnd);
    EXPECT_EQ(h->card(0).requestsOf(kOnHook), (Requests{{kOnHook, 0}}));
    ASSERT_EQ(codes(), std::vector<uint16_t>{EVT_TONE});
    EXPECT_EQ(h->log.all()[0].value, LC_TONE_BUSY);
    status(0, kOffHook | kFarEnd | engine::kStatusDialling); // still cleared: once only
    EXPECT_EQ(h->card(0).requestsOf(kOnHook).size(), 1u);
    EXPECT_EQ(h->log.of(EVT_TONE).size(), 1u);
    status(0, 0);
    EXPECT_EQ(h->log.of(EVT_LINE_STATE).back().value, LC_LINE_IDLE);
}

// A steady tone from the far end for 7 s: the hang-up tone detector releases
// an analog line after 5 s, not a line of a card that reports the clearing.
TEST_F(CardCaps, HangupToneReleasesOnlyCardsThatCannotTell) {
    const Frames tone = ToFrames(CadencedTone(1000, 0, -15, 7000, 0, 7000));
    for (const std::optional<uint8_t> byte :
         {std::optional<uint8_t>{}, std::optional<uint8_t>{kAllCapabilities}}) {
        SCOPED_TRACE(byte ? int(*byte) : -1);
        open(byte);
        const uint8_t off = LC_TONE_DETECT_OFF;
        ASSERT_EQ(h->control(CMD_FXO_TONE_DETECT, 0, &off, 1), LC_OK);
        status(0, kOffHook);
        h->card(0).clearRequests();
        feed(tone);
        EXPECT_EQ(h->card(0).requestsOf(kOnHook).size(), byte ? 0u : 1u);
    }
}

TEST_F(CardCaps, EchoCancellerIsOffByDefaultAndTurnsOnOnADigitalCard) {
    for (const std::optional<uint8_t> byte :
         {std::optional<uint8_t>{}, std::optional<uint8_t>{LC_CAP_DIGITAL}}) {
        SCOPED_TRACE(byte ? int(*byte) : -1);
        open(byte);
        for (const uint16_t channel : {0, 4}) {
            uint8_t echo = 0xEE;
            ASSERT_EQ(h->control(CMD_GET_ECHO, channel, nullptr, 0, &echo, 1), LC_OK);
            EXPECT_EQ(echo, 0) << channel;
        }
        const uint8_t on = 1;
        ASSERT_EQ(h->control(CMD_SET_ECHO, 0, &on, 1), LC_OK);
        uint8_t echo = 0;
        ASSERT_EQ(h->control(CMD_GET_ECHO, 0, nullptr, 0, &echo, 1), LC_OK);
        EXPECT_EQ(echo, 1);
    }
}

// A driver that comes back after a loss announces its capabilities afresh.
TEST_F(CardCaps, CardThatComesBackIsReadAgain) {
    open(std::nullopt);
    engine::ReportCardLost(h->core(), 0);
    h->card(0).setCapabilities(kAllCapabilities);
    ASSERT_TRUE(engine::TryRestoreCard(h->core(), 0));
    EXPECT_EQ(caps(0), kAllCapabilities);
    EXPECT_EQ(caps(7), kAllCapabilities);
    h->timer(1);
    h->log.clear();
    h->card(0).offerCallerId(1, EarlyCallerIdReply(1, "42", ""));
    status(1, kRing | kCallerId);
    EXPECT_EQ(codes(), (std::vector<uint16_t>{EVT_LINE_STATE, EVT_CALLER_ID}));

    engine::ReportCardLost(h->core(), 0);
    h->card(0).setCapabilities(std::nullopt);
    ASSERT_TRUE(engine::TryRestoreCard(h->core(), 0));
    EXPECT_EQ(caps(0), 0);
}

} // namespace
} // namespace lc::test
