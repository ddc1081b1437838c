// SPDX-License-Identifier: Apache-2.0
// LC_DeviceIoControl dispatch: order of the checks, every result code, the
// command table's effects on the channel fields and the driver, and refused
// buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "channel_dsp.h"
#include "engine_harness.h"

namespace lc::test {
namespace {

using Requests = std::vector<std::vector<uint8_t>>;

// Card 0: 8 ports, FXO 0-3 with port 2 absent, FXS 4-7; card 1: 16 ports,
// FXO 0-7, FXS 8-15. Channels 0-7 and 8-23. USA: flash 25 / 350 ms.
class Dispatch : public testing::Test {
  protected:
    Dispatch() : h({"OOXOSSSS", "OOOOOOOOSSSSSSSS"}) {}
    // Opening the engine may itself log events and send driver requests. Both lists are emptied
    // here because the tests compare whole request lists and counts, so leftovers from the opening
    // would make them fail.
    void SetUp() override {
        ASSERT_EQ(h.open(), LC_OK);
        h.log.clear();
        h.card(0).clearRequests();
        h.card(1).clearRequests();
    }
    // GoogleTest builds a new fixture for each test, so settings changed by one test, such as
    // flash timing or line gain, do not reach the next.
    Harness h;
};

// Absent ports keep their channel number: 8 + 16 ports give channels 0-23, so 2 is refused as
// absent and 24 is the first number past the end.
TEST_F(Dispatch, ChannelResolution) {
    uint8_t out = 0;
    EXPECT_EQ(h.control(CMD_GET_TONE, 2, nullptr, 0, &out, 1), LC_ERR_CHANNEL);  // absent port
    EXPECT_EQ(h.control(CMD_GET_TONE, 24, nullptr, 0, &out, 1), LC_ERR_CHANNEL); // past the last port
    EXPECT_EQ(h.control(CMD_GET_TONE, 0xFFFF, nullptr, 0, &out, 1), LC_ERR_CHANNEL);
    EXPECT_EQ(h.control(CMD_GET_TONE, 23, nullptr, 0, &out, 1), LC_OK);
    EXPECT_EQ(h.control(CMD_FXO_OFFHOOK, 8), LC_OK); // card 1 port 0
    // Requests carry the command code and then the port on the card, not the channel: channel 8
    // less the 8 ports of card 0 is port 0.
    EXPECT_EQ(h.card(1).requestsOf(18), (Requests{{18, 0}}));
    EXPECT_TRUE(h.card(0).requestsOf(18).empty());
}

// Bit 4 (0x10) of the command code selects the port type: 120 is 0x78 with the bit set, 100 is
// 0x64 with it clear. The rule does not cover the whole code range: 250 is 0xFA, also with the bit
// set, and still passes on an FXO channel.
TEST_F(Dispatch, PortTypeByBitFour) {
    EXPECT_EQ(h.control(CMD_FXO_OFFHOOK, 4), LC_ERR_CHANNEL);   // FXS channel
    EXPECT_EQ(h.control(CMD_FXS_STOP_RING, 0), LC_ERR_CHANNEL); // FXO channel
    EXPECT_EQ(h.control(CMD_FXS_STOP_RING, 4), LC_OK);
    const uint8_t tone = 2;
    EXPECT_EQ(h.control(CMD_PLAY_TONE, 0, &tone, 1), LC_OK);
    EXPECT_EQ(h.control(CMD_PLAY_TONE, 4, &tone, 1), LC_OK);
    // Eleven written zeros and the literal's own terminating NUL make up the 12 bytes that the
    // cadence command requires.
    EXPECT_EQ(h.control(CMD_FXS_SET_CADENCE, 0, "\0\0\0\0\0\0\0\0\0\0\0", 12), LC_OK); // no type check
    EXPECT_EQ(h.control(120, 4), LC_OK); // FXS code (bit 4 set) without an action
    EXPECT_EQ(h.control(120, 0), LC_ERR_CHANNEL);
    EXPECT_EQ(h.control(100, 0), LC_OK); // FXO code (bit 4 clear)
    EXPECT_EQ(h.control(100, 4), LC_ERR_CHANNEL);
    EXPECT_EQ(h.control(250, 0), LC_OK); // either type, no action
}

TEST_F(Dispatch, GlobalCommandsNeedNoChannelOrState) {
    // The order is minimum, maximum, flash time, in milliseconds. Channel 999 does not exist, so
    // LC_OK shows that these commands are handled before the channel is resolved.
    const uint16_t flash[3] = {100, 600, 300};
    EXPECT_EQ(h.control(CMD_SET_FLASH_TIMING, 999, flash, 6), LC_OK);
    EXPECT_EQ(h.core().settings.flashMinimum.get(), 100);
    EXPECT_EQ(h.core().settings.flashMaximum.get(), 600);
    EXPECT_EQ(h.core().settings.flashTime.get(), 300);
    const float gain = 2.0f;
    EXPECT_EQ(h.control(CMD_SET_LINE_GAIN, 999, &gain, 4), LC_OK);
    EXPECT_EQ(h.core().settings.lineGain.get(), 2.0f);
    const float zero = 0.0f;
    EXPECT_EQ(h.control(CMD_SET_LINE_GAIN, 999, &zero, 4), LC_OK); // mute
    EXPECT_EQ(h.core().settings.lineGain.get(), 0.0f);
    EXPECT_EQ(h.control(CMD_SET_LINE_GAIN, 999, &gain, 4), LC_OK);
    const uint8_t mode = LC_CALLERID_OFFHOOK_FSK;
    EXPECT_EQ(h.control(CMD_SET_CALLERID_MODE, 999, &mode, 1), LC_OK);
    EXPECT_EQ(h.core().settings.callerIdMode.get(), 2);
    // The mode applies to the whole engine: channel 0 has its off-hook decoder although the
    // command named channel 999.
    EXPECT_NE(h.channel(0).dsp->offHookDecoder(), nullptr);
    ASSERT_EQ(h.engine.close(), LC_OK);
    // With the engine closed, a channel command gets LC_ERR_CHANNEL. This one must still succeed,
    // so it has to come before both the channel and the state check.
    EXPECT_EQ(h.control(CMD_SET_FLASH_TIMING, 0, flash, 6), LC_OK);
}

TEST_F(Dispatch, LineGainThatIsNegativeOrNotFiniteIsRefused) {
    const float gain = 1.5f;
    ASSERT_EQ(h.control(CMD_SET_LINE_GAIN, 0, &gain, 4), LC_OK);
    // NaN and positive infinity need a check of their own: a plain test for "less than zero" is
    // false for both and would let them through. Zero is not in the list because it is a valid
    // gain that mutes.
    for (const float bad :
         {-0.5f, -1.0f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
          std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(h.control(CMD_SET_LINE_GAIN, 0, &bad, 4), LC_ERR_BAD_VALUE);
        // The refused value must leave the earlier setting in place, which is why 1.5 was stored
        // first.
        EXPECT_EQ(h.core().settings.lineGain.get(), 1.5f);
    }
}

// Closing removes the channel tables, so resolution fails before the state is looked at. Even
// CMD_SET_ECHO, which is accepted in any state once its channel resolves, gets the channel error
// here.
TEST_F(Dispatch, ClosedEngineGivesEightThenFive) {
    ASSERT_EQ(h.engine.close(), LC_OK);
    EXPECT_EQ(h.control(CMD_FXO_OFFHOOK, 0), LC_ERR_CHANNEL); // no channel tables any more
    const uint8_t one = 1;
    EXPECT_EQ(h.control(CMD_SET_ECHO, 0, &one, 1), LC_ERR_CHANNEL);
}

TEST_F(Dispatch, StateCheckComesAfterResolutionAndAnyStateCommands) {
    // Setting the state by hand keeps the channel tables, which close() would remove. Only so can
    // the state check be told apart from a failed resolution. The order shown is resolution,
    // any-state commands, state, port type.
    h.core().state.set(engine::EngineState::Closing);
    uint8_t out = 0;
    EXPECT_EQ(h.control(CMD_GET_TONE, 2, nullptr, 0, &out, 1), LC_ERR_CHANNEL);
    EXPECT_EQ(h.control(CMD_GET_TONE, 0, nullptr, 0, &out, 1), LC_ERR_NOT_OPEN);
    // Channel 4 is an FXS port, so an open engine would answer LC_ERR_CHANNEL. LC_ERR_NOT_OPEN
    // shows that the port type has not been looked at yet.
    EXPECT_EQ(h.control(CMD_FXO_OFFHOOK, 4), LC_ERR_NOT_OPEN); // state before type
    const uint8_t one = 1;
    EXPECT_EQ(h.control(CMD_SET_ECHO, 0, &one, 1), LC_OK);
    EXPECT_EQ(h.control(CMD_GET_ECHO, 0, nullptr, 0, &out, 1), LC_OK);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(h.control(CMD_SET_TEST_TONE, 4, &one, 1), LC_OK);
    EXPECT_EQ(h.control(CMD_GET_TEST_TONE, 4, nullptr, 0, &out, 1), LC_OK);
    EXPECT_EQ(out, 1);
    // The state was overwritten by hand, so it is put back before the harness is destroyed.
    h.core().state.set(engine::EngineState::Open);
}

TEST_F(Dispatch, OnHookInsideTheOffHookGuardIsDeferred) {
    // A timer step is 50 ms: 350 / 50 = 7 steps for the longest flash and 2 more make 9.
    constexpr uint16_t kGuard = 350 / 50 + 2; // USA flash maximum 350 ms
    ASSERT_EQ(h.control(CMD_FXO_OFFHOOK, 0), LC_OK);
    EXPECT_EQ(h.channel(0).offHookGuard.countdown, kGuard);
    EXPECT_TRUE(h.channel(0).offHookGuard.guarding());
    // Going off-hook starts the dial countdown at 20 steps, which is 1 s; the hang-up at the end
    // of this test resets it to 0.
    EXPECT_EQ(h.channel(0).dialCountdown, 20);
    ASSERT_EQ(h.control(CMD_FXO_ONHOOK, 0), LC_OK);
    EXPECT_TRUE(h.card(0).requestsOf(19).empty());
    EXPECT_TRUE(h.channel(0).offHookGuard.deferred);
    // Eight of the nine steps pass without a request, so the hang-up must come on exactly the
    // ninth.
    h.timer(kGuard - 1);
    EXPECT_TRUE(h.card(0).requestsOf(19).empty());
    h.timer(1); // the guard time ends: the timer thread hangs up
    EXPECT_EQ(h.card(0).requestsOf(19), (Requests{{19, 0}}));
    EXPECT_FALSE(h.channel(0).offHookGuard.deferred);
    // A deferred hang-up starts the opposite guard at its full length, just as an immediate one
    // would, so a following off-hook is held back in turn.
    EXPECT_EQ(h.channel(0).onHookGuard.countdown, kGuard);
    EXPECT_EQ(h.channel(0).dialCountdown, 0);
}

// The mirror case. The first on-hook is sent at once because no guard is running, and it starts
// the 9-step on-hook guard; the off-hook then waits for 8 + 1 steps.
TEST_F(Dispatch, OffHookInsideTheOnHookGuardIsDeferred) {
    ASSERT_EQ(h.control(CMD_FXO_ONHOOK, 1), LC_OK);
    EXPECT_EQ(h.card(0).requestsOf(19), (Requests{{19, 1}}));
    ASSERT_EQ(h.control(CMD_FXO_OFFHOOK, 1), LC_OK);
    EXPECT_TRUE(h.card(0).requestsOf(18).empty());
    h.timer(8);
    EXPECT_TRUE(h.card(0).requestsOf(18).empty());
    h.timer(1);
    EXPECT_EQ(h.card(0).requestsOf(18), (Requests{{18, 1}}));
}

TEST_F(Dispatch, GuardTimeEnds) {
    ASSERT_EQ(h.control(CMD_FXO_OFFHOOK, 0), LC_OK);
    // Fifty steps are far more than the 9 of the guard, so this also shows that the countdown
    // stops at 0 and does not run on below it.
    h.timer(50);
    EXPECT_EQ(h.channel(0).offHookGuard.countdown, 0);
    EXPECT_FALSE(h.channel(0).offHookGuard.guarding());
    ASSERT_EQ(h.control(CMD_FXO_ONHOOK, 0), LC_OK); // outside the guard: at once
    EXPECT_EQ(h.card(0).requestsOf(19).size(), 1u);
}

// The line stays on-hook for the flash time (never less than the flash
// minimum): the first timer step can come at once, so the off-hook is due one
// step after the flash time's last whole step. A flash time at the flash
// maximum ends half a step before it: n steps last up to n x 50 ms.
TEST_F(Dispatch, FlashStaysOnHookForTheFlashTimeAndWithinTheMaximum) {
    struct Case {
        uint16_t minimum, maximum, flashTime;
        int steps; // timer steps until the off-hook
    };
    // The flash time is raised to the minimum, rounded up to whole steps, and one step is added:
    // 200 ms gives 4 + 1 = 5, and 100 ms under a minimum of 300 gives 6 + 1 = 7. The cap is the
    // number of whole steps in the maximum less 25 ms: at 350 / 350 the sum would be 8, but 325 /
    // 50 allows 6.
    for (const Case c : {Case{25, 350, 200, 5}, Case{300, 1000, 650, 14}, Case{300, 1000, 100, 7},
                         Case{25, 350, 0, 2}, Case{0, 350, 0, 1}, Case{25, 400, 400, 7},
                         Case{25, 350, 350, 6}, Case{25, 350, 320, 6}, Case{300, 1000, 1000, 19}}) {
        SCOPED_TRACE(c.flashTime);
        const uint16_t timing[3] = {c.minimum, c.maximum, c.flashTime};
        ASSERT_EQ(h.control(CMD_SET_FLASH_TIMING, 0, timing, 6), LC_OK);
        h.card(0).clearRequests();
        ASSERT_EQ(h.control(CMD_FXO_FLASH, 0), LC_OK);
        EXPECT_EQ(h.card(0).requestsOf(19), (Requests{{19, 0}}));
        // A flash is an on-hook with the off-hook already deferred in the on-hook guard, so the
        // timer step that ends the guard also ends the flash.
        EXPECT_TRUE(h.channel(0).onHookGuard.deferred);
        h.timer(c.steps - 1);
        EXPECT_TRUE(h.card(0).requestsOf(18).empty());
        h.timer(1);
        EXPECT_EQ(h.card(0).requestsOf(18), (Requests{{18, 0}}));
        // Without this wait the next case's on-hook would fall inside the guard and be deferred,
        // and its request would be missing. The longest guard here, for a maximum of 1000 ms, is
        // 1000 / 50 + 2 = 22 steps.
        h.timer(50); // the off-hook's own guard time ends
    }
}

TEST_F(Dispatch, FlashTimeAtOpenFollowsTheCountry) {
    // The middle of 25 and 350 ms is 187.5, taken to the nearest 50 ms. In integers, 424 / 100 = 4
    // and 4 x 50 = 200, so the division has to come before the multiplication.
    EXPECT_EQ(h.core().settings.flashTime.get(), (25 + 350 + 49) / 100 * 50); // USA: 200 ms
}

TEST_F(Dispatch, DialConvertsQueuesAndSendsInRingOrder) {
    ASSERT_EQ(h.control(CMD_DIAL, 0, "12a#,x", 6), LC_OK);
    ASSERT_EQ(h.control(CMD_DIAL, 0, "9", 1), LC_OK);
    EXPECT_EQ(h.channel(0).dialCountdown, 2);
    // Only the latest string is kept as text, while both stay queued as digit codes.
    EXPECT_STREQ(h.channel(0).lastDialString.data(), "9");
    h.timer(1);
    // One timer step empties the whole ring, with one request per string in the order given. The
    // first holds five codes because 'x' has none and is skipped.
    EXPECT_EQ(h.card(0).requestsOf(6), (Requests{{6, 0, 1, 2, 12, 11, 16}, {6, 0, 9}}));
    EXPECT_EQ(h.channel(0).detectFlags.get(), engine::kDetectParked); // bit 4 parked in bit 7
    EXPECT_TRUE(h.channel(0).dialling);
    EXPECT_FALSE(h.channel(0).hangupArmed.get());
    EXPECT_EQ(h.channel(0).rearmCountdown.get(), 19); // counted once in the same step
}

// The length decides, not the pointer: zero bytes are accepted and start no countdown, even with a
// null pointer. A null pointer with a length is refused as a bad buffer.
TEST_F(Dispatch, DialOfNothingIsIgnored) {
    ASSERT_EQ(h.control(CMD_DIAL, 0, "12", 0), LC_OK);
    EXPECT_EQ(h.channel(0).dialCountdown, 0);
    ASSERT_EQ(h.control(CMD_DIAL, 0, nullptr, 0), LC_OK);
}

TEST_F(Dispatch, LongDialStringIsCutAtEightyDigitsAndTheCopyAt127) {
    const std::string text(300, '5');
    ASSERT_EQ(h.control(CMD_DIAL, 4, text.data(), static_cast<uint32_t>(text.size())), LC_OK);
    const auto& copy = h.channel(4).lastDialString;
    // strnlen is bounded by the array's size, so the check cannot read past the copy even if no
    // NUL were there.
    EXPECT_EQ(strnlen(copy.data(), copy.size()), 127u);
    h.timer(1);
    const auto sent = h.card(0).requestsOf(6);
    ASSERT_EQ(sent.size(), 1u);
    // The two extra bytes are the command code 6 and the port.
    EXPECT_EQ(sent[0].size(), 2u + 80u);
}

TEST_F(Dispatch, DialRingHoldsFortyNineStrings) {
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(h.control(CMD_DIAL, 0, "1", 1), LC_OK);
    h.timer(1);
    EXPECT_EQ(h.card(0).requestsOf(6).size(), 49u);
}

TEST_F(Dispatch, OffHookEmptiesTheDialRing) {
    ASSERT_EQ(h.control(CMD_DIAL, 0, "123", 3), LC_OK);
    ASSERT_EQ(h.control(CMD_FXO_OFFHOOK, 0), LC_OK);
    // Thirty steps outlast the 20-step dial countdown set by the off-hook, so the digits were
    // discarded and are not merely late.
    h.timer(30);
    EXPECT_TRUE(h.card(0).requestsOf(6).empty());
}

TEST_F(Dispatch, CadenceDefaulting) {
    // The order is on, off for three pairs. Here the second on time is 0, so pairs 2 and 3 both
    // take over 400 / 200, and the 2000, 7 and 8 are ignored.
    const uint16_t twoPairs[6] = {400, 200, 0, 2000, 7, 8};
    ASSERT_EQ(h.control(CMD_FXS_SET_CADENCE, 4, twoPairs, 12), LC_OK);
    // This is a reference to the channel's cadence, so the checks after the second command read
    // the new values.
    const auto& c = h.channel(4).cadence;
    EXPECT_EQ((std::array<uint16_t, 6>{c.on1.get(), c.off1.get(), c.on2.get(), c.off2.get(), c.on3.get(),
                                       c.off3.get()}),
              (std::array<uint16_t, 6>{400, 200, 400, 200, 400, 200}));
    const uint16_t three[6] = {400, 200, 400, 2000, 100, 300};
    ASSERT_EQ(h.control(CMD_FXS_SET_CADENCE, 4, three, 12), LC_OK);
    EXPECT_EQ(c.off2.get(), 2000);
    EXPECT_EQ(c.on3.get(), 100);
    EXPECT_EQ(c.off3.get(), 300);
}

TEST_F(Dispatch, CountryCadenceAtOpen) {
    const auto& c = h.channel(4).cadence; // USA
    EXPECT_EQ(c.on1.get(), 1000);
    EXPECT_EQ(c.off1.get(), 4000);
    // The country's cadence keeps its zero pairs; the copying of pair 1 seen with
    // CMD_FXS_SET_CADENCE is not applied to it.
    EXPECT_EQ(c.on2.get(), 0);
    EXPECT_EQ(c.on3.get(), 0);
}

TEST_F(Dispatch, PlayToneNeedsStatusBitZero) {
    const uint8_t tone = 3;
    ASSERT_EQ(h.control(CMD_PLAY_TONE, 4, &tone, 1), LC_OK);
    // Preset to 9 so that a 0 read back must have been written by the command. The tone was
    // ignored because status bit 0 is clear, yet the call still answered LC_OK.
    uint8_t out = 9;
    ASSERT_EQ(h.control(CMD_GET_TONE, 4, nullptr, 0, &out, 1), LC_OK);
    EXPECT_EQ(out, 0);
    h.channel(4).status.set(1);
    ASSERT_EQ(h.control(CMD_PLAY_TONE, 4, &tone, 1), LC_OK);
    ASSERT_EQ(h.control(CMD_GET_TONE, 4, nullptr, 0, &out, 1), LC_OK);
    EXPECT_EQ(out, 3);
    EXPECT_TRUE(h.channel(4).toneResetRequest.get());
}

TEST_F(Dispatch, DetectionFlags) {
    uint8_t out = 0;
    ASSERT_EQ(h.control(CMD_GET_DETECT, 0, nullptr, 0, &out, 1), LC_OK);
    EXPECT_EQ(out, 0x10); // received-audio DTMF at open
    const uint8_t both = 0x11;
    ASSERT_EQ(h.control(CMD_SET_DETECT, 0, &both, 1), LC_OK);
    EXPECT_TRUE(h.channel(0).writeBackClearRequest.get());
    const uint8_t odd = 0x81;
    ASSERT_EQ(h.control(CMD_SET_DETECT, 0, &odd, 1), LC_OK);
    ASSERT_EQ(h.control(CMD_GET_DETECT, 0, nullptr, 0, &out, 1), LC_OK);
    // The mask drops bits 7 and 4 of the given value, so 0x81 leaves 0x01, and bit 4 reads back as
    // set: 0x11. Bit 7 is where dialling parks bit 4, so a caller's value must not reach it.
    EXPECT_EQ(out, (0x81 & 0x6F) | 0x10);
    const uint8_t mode = LC_TONE_DETECT_OFF;
    ASSERT_EQ(h.control(CMD_FXO_TONE_DETECT, 0, &mode, 1), LC_OK);
    EXPECT_EQ(h.channel(0).toneDetectMode.get(), LC_TONE_DETECT_OFF);
}

TEST_F(Dispatch, LampCadence) {
    const uint16_t steady[2] = {100, 0};
    ASSERT_EQ(h.control(CMD_SET_LED, 4, steady, 4), LC_OK);
    const uint16_t off[2] = {0, 100};
    ASSERT_EQ(h.control(CMD_SET_LED, 4, off, 4), LC_OK);
    EXPECT_EQ(h.card(0).requestsOf(3), (Requests{{3, 4}}));
    EXPECT_EQ(h.card(0).requestsOf(4), (Requests{{4, 4}}));
    h.timer(1); // first report, then the lamp follows line state 1 (steady on)
    // The lamp request caused by the first line state report would otherwise be counted with those
    // of the blinking.
    h.card(0).clearRequests();
    const uint16_t blink[2] = {100, 150}; // 2 and 3 steps
    ASSERT_EQ(h.control(CMD_SET_LED, 4, blink, 4), LC_OK);
    EXPECT_EQ(h.card(0).requestsOf(3).size(), 1u);
    // The lamp goes on with the command itself. Step 1 changes nothing, step 2 (100 ms) turns it
    // off, steps 3 and 4 change nothing, and step 5 (150 ms later) turns it on again.
    h.timer(1);
    EXPECT_TRUE(h.card(0).requestsOf(4).empty());
    h.timer(1);
    EXPECT_EQ(h.card(0).requestsOf(4).size(), 1u);
    h.timer(2);
    EXPECT_EQ(h.card(0).requestsOf(3).size(), 1u);
    h.timer(1);
    EXPECT_EQ(h.card(0).requestsOf(3).size(), 2u);
}

TEST_F(Dispatch, GainCommands) {
    // One reply serves both directions: a byte of switch bits, then whole dB and tenths for A and
    // for B. A is +1 dB, (10 + 165) / 2.5 = 70, with its switch bit 0x08 set. B is -2 dB + 5
    // tenths, (-15 + 165) / 2.5 = 60, with its switch bit 0x80 clear.
    h.card(0).replies[53] = {0x08, 0x01, 0x00, 0x12, 0x05};
    uint8_t out = 0;
    ASSERT_EQ(h.control(CMD_GET_GAIN_A, 0, nullptr, 0, &out, 1), LC_OK);
    EXPECT_EQ(out, 0x80 | 70);
    ASSERT_EQ(h.control(CMD_GET_GAIN_B, 0, nullptr, 0, &out, 1), LC_OK);
    EXPECT_EQ(out, 60);
    // Bit 7 of the level becomes a switch request of its own, and the lower seven bits become the
    // gain request.
    const uint8_t level = 0x80 | 60;
    ASSERT_EQ(h.control(CMD_SET_GAIN_A, 1, &level, 1), LC_OK);
    EXPECT_EQ(h.card(0).requestsOf(50), (Requests{{50, 1, 1}}));
    EXPECT_EQ(h.card(0).requestsOf(52), (Requests{{52, 1, 0x12, 0x05}}));
    ASSERT_EQ(h.control(CMD_SET_GAIN_B, 4, &level, 1), LC_OK); // FXS: 60 x 180 = 0x2A30
    EXPECT_EQ(h.card(0).requestsOf(49), (Requests{{49, 4, 1}}));
    EXPECT_EQ(h.card(0).requestsOf(51), (Requests{{51, 4, 0x2A, 0x30}}));
    // A failed read prints the errno in hex, ETIMEDOUT being 110 = 0x6e on Linux. The command
    // still succeeds and gives 0, overwriting the 9.
    h.card(0).failures[53] = ETIMEDOUT;
    out = 9;
    testing::internal::CaptureStderr();
    ASSERT_EQ(h.control(CMD_GET_GAIN_A, 0, nullptr, 0, &out, 1), LC_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: DeviceIoControl returns 6e.\n");
    EXPECT_EQ(out, 0);
}

TEST_F(Dispatch, RegisterCommandsPassThrough) {
    h.card(0).script = [](std::span<const uint8_t> r, uint8_t* reply) -> std::optional<int> {
        if (r[0] == 86 || r[0] == 87) {
            // The card puts the high byte first and the low byte third. The caller gets the value
            // low byte first, so out becomes 0x34, 0x12.
            reply[0] = 0x12, reply[1] = 0, reply[2] = 0x34;
            return 3;
        }
        if (r[0] >= 81 && r[0] <= 84) {
            reply[0] = 0x5A;
            return 1;
        }
        return std::nullopt;
    };
    uint8_t out[2] = {};
    const uint8_t reg = 9;
    ASSERT_EQ(h.control(CMD_REG_READ, 5, &reg, 1, out, 1), LC_OK);
    EXPECT_EQ(out[0], 0x5A);
    const uint8_t write[2] = {9, 0x77};
    ASSERT_EQ(h.control(CMD_REG_WRITE, 5, write, 2, out, 1), LC_OK);
    ASSERT_EQ(h.control(CMD_IND_READ, 5, &reg, 1, out, 2), LC_OK);
    EXPECT_EQ(out[0] | (out[1] << 8), 0x1234);
    // The caller gives the value low byte first; the request to the card carries it high byte
    // first, as 0xAB, 0xCD.
    const uint8_t ind[3] = {9, 0xCD, 0xAB}; // value 0xABCD
    ASSERT_EQ(h.control(CMD_IND_WRITE, 5, ind, 3, out, 2), LC_OK);
    // In the auxiliary requests the channel only selects the card: the byte after the code is the
    // given 0x40, and port 5 does not appear.
    const uint8_t aux[2] = {0x40, 0x41};
    ASSERT_EQ(h.control(CMD_AUX_READ, 5, aux, 1, out, 1), LC_OK);
    ASSERT_EQ(h.control(CMD_AUX_WRITE, 5, aux, 2, out, 1), LC_OK);
    EXPECT_EQ(h.card(0).requests(), (Requests{{83, 5, 9},
                                              {84, 5, 9, 0x77},
                                              {86, 5, 9},
                                              {87, 5, 9, 0xAB, 0xCD},
                                              {81, 0x40, 0},
                                              {82, 0x40, 0x41}}));
}

TEST_F(Dispatch, VanishedCardFailsItsCallsButNotTheCommands) {
    // Only request 18 of card 1 fails. ECONNRESET is 104 on Linux, printed as 68 in hex, and the
    // same command on card 0 must go on working.
    h.card(1).failures[18] = ECONNRESET;
    testing::internal::CaptureStderr();
    EXPECT_EQ(h.control(CMD_FXO_OFFHOOK, 8), LC_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: DeviceIoControl returns 68.\n");
    EXPECT_EQ(h.control(CMD_FXO_OFFHOOK, 0), LC_OK);
    EXPECT_EQ(h.card(0).requestsOf(18).size(), 1u);
}

TEST_F(Dispatch, ShortOrMissingBuffersAreRefused) {
    struct Case {
        uint8_t cmd;
        uint16_t channel;
        uint32_t inNeeded, outNeeded;
    };
    // The sizes are the smallest accepted ones, and the channels suit the commands' port types, so
    // that a refusal can only come from the buffer check. CMD_DIAL is tested separately because
    // its length varies.
    const Case cases[] = {
        {CMD_FXO_TONE_DETECT, 0, 1, 0}, {CMD_SET_FLASH_TIMING, 0, 6, 0}, {CMD_SET_CALLERID_MODE, 0, 1, 0},
        {CMD_SET_LINE_GAIN, 0, 4, 0},   {CMD_FXS_SET_CADENCE, 4, 12, 0}, {CMD_GET_TONE, 0, 0, 1},
        {CMD_PLAY_TONE, 0, 1, 0},       {CMD_SET_LED, 0, 4, 0},          {CMD_GET_GAIN_A, 0, 0, 1},
        {CMD_SET_GAIN_A, 0, 1, 0},      {CMD_GET_GAIN_B, 0, 0, 1},       {CMD_SET_GAIN_B, 0, 1, 0},
        {CMD_GET_ECHO, 0, 0, 1},        {CMD_SET_ECHO, 0, 1, 0},         {CMD_GET_DETECT, 0, 0, 1},
        {CMD_SET_DETECT, 0, 1, 0},      {CMD_PUT_PCM, 0, 160, 0},        {CMD_REG_READ, 0, 1, 1},
        {CMD_REG_WRITE, 0, 2, 1},       {CMD_IND_READ, 0, 1, 2},         {CMD_IND_WRITE, 0, 3, 2},
        {CMD_AUX_READ, 0, 1, 1},        {CMD_AUX_WRITE, 0, 2, 1},        {CMD_GET_TEST_TONE, 0, 0, 1},
        {CMD_SET_TEST_TONE, 0, 1, 0},   {CMD_FXS_RING, 4, 137, 0},       {CMD_GET_CARD_CAPS, 0, 0, 1},
    };
    // Zeros are an accepted value for the commands in the table, a line gain of 0 being mute, so
    // the final LC_OK depends on the sizes alone.
    std::vector<uint8_t> in(200, 0), out(8, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.cmd));
        if (c.inNeeded) {
            if (c.cmd != CMD_FXS_RING) { // a null record is the ring without caller ID
                EXPECT_EQ(h.control(c.cmd, c.channel, nullptr, c.inNeeded, out.data(), 8), LC_ERR_BAD_BUFFER);
            }
            EXPECT_EQ(h.control(c.cmd, c.channel, in.data(), c.inNeeded - 1, out.data(), 8),
                      LC_ERR_BAD_BUFFER);
        }
        if (c.outNeeded) {
            // Commands with an output need at most 3 input bytes, so with 8 given the output
            // buffer is the only possible cause of the refusal.
            EXPECT_EQ(h.control(c.cmd, c.channel, in.data(), 8, nullptr, 8), LC_ERR_BAD_BUFFER);
            EXPECT_EQ(h.control(c.cmd, c.channel, in.data(), 8, out.data(), c.outNeeded - 1),
                      LC_ERR_BAD_BUFFER);
        }
        // Input longer than needed is accepted, while the output is exactly as long as required.
        EXPECT_EQ(h.control(c.cmd, c.channel, in.data(), std::max(c.inNeeded, 8u), out.data(), c.outNeeded),
                  LC_OK);
    }
    EXPECT_EQ(h.control(CMD_DIAL, 0, nullptr, 5), LC_ERR_BAD_BUFFER);
    EXPECT_EQ(h.control(CMD_FXS_RING, 4, nullptr, 0), LC_OK);
}

TEST_F(Dispatch, RingStartsTheCadenceAtOnce) {
    ASSERT_EQ(h.control(CMD_FXS_RING, 4), LC_OK);
    EXPECT_EQ(h.channel(4).lineState, engine::LineState::Ringing);
    // This is the register write seen with CMD_REG_WRITE: port 4, register 64, value 4. Stopping
    // the ring writes 1 to the same register.
    EXPECT_EQ(h.card(0).requestsOf(84), (Requests{{84, 4, 64, 4}}));
    // The first on time of the USA cadence, 1000 ms, in 50 ms steps; it is loaded by the command
    // without waiting for a timer step.
    EXPECT_EQ(h.channel(4).ringTimer, 1000u / 50);
    ASSERT_EQ(h.control(CMD_FXS_STOP_RING, 4), LC_OK);
    EXPECT_EQ(h.channel(4).lineState, engine::LineState::Idle);
    EXPECT_EQ(h.channel(4).ringTimer, 0u);
    EXPECT_EQ(h.card(0).requestsOf(84).back(), (std::vector<uint8_t>{84, 4, 64, 1}));
}

} // namespace
} // namespace lc::test
