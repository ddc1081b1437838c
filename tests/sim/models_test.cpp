// SPDX-License-Identifier: Apache-2.0
// Tests of the FXO line and FXS set models, stepped frame by frame.
#include "country_cadences.h"
#include "event_log.h"
#include "fxo_line.h"
#include "fxs_set.h"
#include "test_decoders.h"

#include <gtest/gtest.h>

using namespace sim;
using namespace simtest;

namespace {

// Line models are driven directly here, with no card or socket between: a test rings, dials, lifts
// or changes the hook, steps time with run(), then checks the status bits, the state, the logged
// events and the audio. One tick carries 80 samples, or 10 ms, so every frame count below is a
// time. Commands answer with an empty string for success and a reason for refusal. Received audio
// goes to separate decoders rather than to the models' own. Each log is declared before its model,
// because the model still emits into it during later ticks.
const Network kUsa = network_of(*find_country("USA"));
const CallerIdInfo kCaller{"5551234", "John Smith", "12301405"};
// Zero samples, the default input of run(), for tests where the port sends nothing.
const Frame kSilence{};

// Steps a model for a number of frames; returns what the port heard (mu-law round trip).
std::vector<int16_t> run(PortModel& m, int frames, const Frame& from_port = kSilence) {
    std::vector<int16_t> heard;
    for (int i = 0; i < frames; ++i) {
        // Zeroed for each tick, so a frame the model leaves alone counts as silence and not as the
        // previous frame's audio.
        Frame to{};
        m.tick(from_port, to);
        const auto f = through_ulaw(to);
        heard.insert(heard.end(), f.begin(), f.end());
    }
    return heard;
}

// Caller ID goes into the silence between two rings, so the test splits the first 5 s cycle in
// two: 150 frames (0 to 1.5 s) must be silent, and the next 350 (1.5 to 5 s) must hold exactly one
// message.
TEST(FxoLine, RingsWithHeldRingBitAndSendsBellCallerIdAfterTheFirstBurst) {
    EventLog log;
    FxoLine line(1, log, kUsa);
    ASSERT_EQ(line.ring(CallerIdKind::Fsk, kCaller), "");
    EXPECT_TRUE(log.has("ringing 1"));
    EXPECT_EQ(line.status(), 0x04);
    // USA: 1 s ring, 4 s silence. The burst must lie between 1.5 s and the second ring at 5 s.
    const auto first = run(line, 150);
    EXPECT_LT(rms(first), 1.0) << "nothing is heard during the first ring";
    EXPECT_EQ(line.status(), 0x04);
    const auto gap = run(line, 350);
    EXPECT_EQ(line.status(), 0x04) << "the ring bit is held through the silence";
    AdsiCapture rx(ADSI_STANDARD_CLASS);
    rx.feed(gap);
    ASSERT_EQ(rx.messages, 1);
    EXPECT_EQ(rx.field(MCLASS_CALLER_NUMBER), "5551234");
    EXPECT_EQ(rx.field(MCLASS_CALLER_NAME), "John Smith");
    EXPECT_EQ(rx.field(MCLASS_DATETIME), "12301405");
    // The line is still ringing, and a second call is refused with a reason instead of replacing
    // the first.
    EXPECT_EQ(line.ring(CallerIdKind::None, {}), "channel 1 is busy");
}

TEST(FxoLine, OffHookAnswersThenFarEndHangUpGivesBusyUntilOnHook) {
    EventLog log;
    FxoLine line(3, log, kUsa);
    line.ring(CallerIdKind::None, {});
    run(line, 20);
    line.set_hook(true);
    EXPECT_EQ(line.status(), 0x01);
    EXPECT_TRUE(log.has("ring-stopped 3"));
    EXPECT_TRUE(log.has("answered 3"));
    EXPECT_EQ(line.state(), LineState::Connected);
    ASSERT_EQ(line.hang_up(), "");
    const auto busy = run(line, 100);
    // 3200 samples are 400 ms, which stays inside the first half-second burst of the USA busy
    // tone. Its energy is split between 480 and 620 Hz, so only the sum of both shares is
    // compared.
    EXPECT_GT(tone_share(std::span(busy).subspan(0, 3200), 480) +
                  tone_share(std::span(busy).subspan(0, 3200), 620),
              0.8);
    EXPECT_EQ(line.state(), LineState::Busy);
    line.set_hook(false);
    EXPECT_TRUE(log.has("released 3"));
    EXPECT_EQ(line.state(), LineState::Idle);
    // On-hook ended the call, so there is nothing left for the far end to hang up.
    EXPECT_EQ(line.hang_up(), "channel 3 has no call");
}

// Keys and speech from the far end need a call: the same send_dtmf() is refused on the idle line
// and accepted after ring() and set_hook(true).
TEST(FxoLine, FarEndDtmfAndSpeechReachThePortWhenConnected) {
    EventLog log;
    FxoLine line(1, log, kUsa);
    EXPECT_NE(line.send_dtmf("1", {}), "") << "no call, no keys";
    line.ring(CallerIdKind::None, {});
    line.set_hook(true);
    ASSERT_EQ(line.send_dtmf("42#", {}), "");
    DtmfCapture rx;
    // Three keys of 160 ms take 48 frames; 60 leave some room after the last one.
    rx.feed(run(line, 60));
    EXPECT_EQ(rx.keys, "42#");
    ASSERT_EQ(line.say(std::vector<int16_t>(800, 3000)), "");
    // The speech is 800 samples, exactly 10 frames, so the 11th shows that silence follows at
    // sample 800. Near 3000 the mu-law steps are 128 apart, which puts a sample up to 64 off and
    // explains the tolerance of 100.
    const auto heard = run(line, 11);
    EXPECT_NEAR(heard[0], 3000, 100);
    EXPECT_NEAR(heard[799], 3000, 100);
    EXPECT_EQ(heard[800], 0);
}

// A far end's keys queue up to one command's worth; more is refused until
// the queue drains, so a flood of commands cannot queue hours of tones.
TEST(FxoLine, QueuedKeysAreBounded) {
    EventLog log;
    FxoLine line(1, log, kUsa);
    line.ring(CallerIdKind::None, {});
    line.set_hook(true);
    const std::string full(PortModel::kMaxQueuedKeys, '5');
    ASSERT_EQ(line.send_dtmf(full, {}), "");
    EXPECT_EQ(line.send_dtmf("1", {}), "queue full");
    // 40 frames are 400 ms, enough for two whole keys to leave the full queue and make room for
    // the one below.
    run(line, 40); // the first keys are sent (160 ms each)
    EXPECT_EQ(line.send_dtmf("1", {}), "");
}

// With DTMF caller ID the ring bit stays clear while the keys are sent, so the loop collects audio
// until the bit appears. The limit of 500 frames ends the test if it never does.
TEST(FxoLine, DtmfCallerIdComesBeforeTheFirstRing) {
    EventLog log;
    FxoLine line(1, log, kUsa);
    line.ring(CallerIdKind::Dtmf, kCaller);
    EXPECT_EQ(line.status(), 0);
    DtmfCapture rx;
    int frames = 0;
    while (line.status() == 0 && frames < 500) {
        rx.feed(run(line, 1));
        ++frames;
    }
    EXPECT_EQ(rx.keys, "A5551234C");
    EXPECT_EQ(line.status(), 0x04);
    EXPECT_GT(frames, 100);
}

// JCLIP needs two off-hook periods. The first answers only the arrival signal, so the hook bit is
// set but no "answered" event may be logged; the data follows within 1.5 s. After on-hook the line
// rings again, and only the second off-hook answers the call.
TEST(FxoLine, OffHookExchangeSendsJclipThenRingsAgain) {
    EventLog log;
    FxoLine line(1, log, network_of(*find_country("JAPAN")));
    line.ring(CallerIdKind::Jclip, kCaller);
    EXPECT_EQ(line.status(), 0x04);
    run(line, 30);
    line.set_hook(true); // the port answers the arrival signal
    EXPECT_EQ(line.status(), 0x01);
    EXPECT_FALSE(log.has("answered 1"));
    AdsiCapture rx(ADSI_STANDARD_JCLIP);
    rx.feed(run(line, 150));
    ASSERT_EQ(rx.messages, 1);
    EXPECT_EQ(rx.field(JCLIP_CALLER_NUMBER), "5551234");
    line.set_hook(false);
    EXPECT_EQ(line.status(), 0);
    run(line, 60);
    EXPECT_EQ(line.status(), 0x04) << "the ringing proper follows";
    line.set_hook(true);
    EXPECT_TRUE(log.has("answered 1"));
}

// The far end leaves while the port is off-hook but has not yet answered; the line must go to busy
// and return to idle only when the port hangs up.
TEST(FxoLine, CallerHangingUpDuringTheExchangeLeavesBusyTone) {
    EventLog log;
    FxoLine line(1, log, network_of(*find_country("JAPAN")));
    line.ring(CallerIdKind::Jclip, kCaller);
    line.set_hook(true);
    ASSERT_EQ(line.hang_up(), "");
    EXPECT_TRUE(log.has("ring-stopped 1"));
    EXPECT_EQ(line.state(), LineState::Busy);
    line.set_hook(false);
    EXPECT_EQ(line.state(), LineState::Idle);
}

TEST(FxoLine, CallerGivesUpAfterTenCycles) {
    EventLog log;
    FxoLine line(2, log, kUsa);
    line.ring(CallerIdKind::None, {});
    // A USA ring cycle is 500 frames (5 s). Stopping one frame short of the limit shows the line
    // still ringing, and the next two frames cross it.
    run(line, FxoLine::kGiveUpCycles * 500 - 1);
    EXPECT_EQ(line.status(), 0x04);
    run(line, 2);
    EXPECT_EQ(line.status(), 0);
    EXPECT_TRUE(log.has("ring-stopped 2"));
    EXPECT_EQ(line.state(), LineState::Idle);
}

TEST(FxoLine, OutgoingCallDialToneDiallingRingbackAnswer) {
    EventLog log;
    FxoLine line(1, log, kUsa);
    line.set_hook(true);
    EXPECT_EQ(line.state(), LineState::DialTone);
    const auto tone = run(line, 20);
    EXPECT_GT(tone_share(tone, 350) + tone_share(tone, 440), 0.8);
    // The engine dials with the card's own generator; the model has to hear the digits in the
    // audio, hence the heard-dtmf events besides the dialled one.
    line.dial("12#");
    EXPECT_EQ(line.status(), 0x11) << "bit 4 while dialling";
    int frames = 0;
    // Bit 4 clears once dialling is done. Each key takes 160 ms, or 16 frames, so "12#" gives 48;
    // the limit of 1000 keeps a stuck bit from hanging the test.
    while (line.status() & 0x10 && frames < 1000) {
        run(line, 1);
        ++frames;
    }
    EXPECT_EQ(frames, 3 * 16);
    EXPECT_TRUE(log.has("dialled 1 12#"));
    EXPECT_TRUE(log.has("heard-dtmf 1 1"));
    EXPECT_TRUE(log.has("heard-dtmf 1 #"));
    run(line, 2);
    EXPECT_EQ(line.state(), LineState::Ringback);
    // A key sent by the far end during ringback also answers the call, which is why it is accepted
    // here and refused on an idle line.
    ASSERT_EQ(line.send_dtmf("5", {}), "");
    EXPECT_EQ(line.state(), LineState::Connected);
}

TEST(FxoLine, ListenRecordsWhatThePortSends) {
    EventLog log;
    FxoLine line(1, log, kUsa);
    const std::string path = testing::TempDir() + "/fxo_listen.wav";
    ASSERT_EQ(line.listen(path), "");
    line.ring(CallerIdKind::None, {});
    line.set_hook(true);
    Frame loud;
    loud.fill(1000);
    run(line, 10, loud);
    // An empty name ends the recording, which must happen before the file is read back.
    ASSERT_EQ(line.listen(""), "");
    std::string error;
    const auto recorded = load_speech(path, error);
    ASSERT_TRUE(recorded) << error;
    // Only ticks add samples: 10 frames of 80 make 800, and the ring and hook changes before them
    // add nothing.
    ASSERT_EQ(recorded->size(), 800u);
    EXPECT_NEAR((*recorded)[400], 1000, 2);
    EXPECT_NE(line.listen("/nonexistent-folder/x.wav"), "");
}

TEST(FxsSet, RingsWhileLineFeedSaysRingAndShowsCallerId) {
    EventLog log;
    FxsSet set(5, log, kUsa);
    set.set_line_feed(kFeedRing);
    EXPECT_TRUE(log.has("ringing 5"));
    EXPECT_TRUE(set.ringing());
    // Leaving the ring feed does not end the ringing at once, since this is also what the pause
    // between two rings looks like. The set waits kRingEndFrames before it reports ring-stopped.
    set.set_line_feed(kFeedOnHookTx);
    // The engine's caller-ID signal, here made by an independent transmitter.
    const auto signal = make_callerid_signal(CallerIdKind::Fsk, {"0123", "Alice B", "07041200"});
    // Only whole frames are fed; a remainder under 80 samples is left out.
    for (size_t i = 0; i + 80 <= signal.size(); i += 80) {
        Frame f;
        std::copy_n(signal.begin() + static_cast<std::ptrdiff_t>(i), 80, f.begin());
        run(set, 1, f);
    }
    EXPECT_TRUE(log.has("callerid 5 0123 \"Alice B\" 07041200"));
    ASSERT_TRUE(set.shown_callerid());
    EXPECT_EQ(set.shown_callerid()->name, "Alice B");
    run(set, FxsSet::kRingEndFrames);
    EXPECT_FALSE(set.ringing());
    EXPECT_TRUE(log.has("ring-stopped 5"));
}

// A flash is a timed on-hook: 300 ms are 30 frames, so the set is still on-hook after 29 and
// off-hook again after the 30th. It needs a lifted handset, as do hang_up() and the keys of the
// next test.
TEST(FxsSet, LiftHookAndFlash) {
    EventLog log;
    FxsSet set(6, log, kUsa);
    set.set_line_feed(kFeedRing);
    ASSERT_EQ(set.lift(), "");
    EXPECT_EQ(set.status(), 0x01);
    EXPECT_TRUE(log.has("ring-stopped 6"));
    EXPECT_TRUE(log.has("answered 6"));
    EXPECT_NE(set.lift(), "");
    ASSERT_EQ(set.flash(300), "");
    EXPECT_EQ(set.status(), 0);
    run(set, 29);
    EXPECT_EQ(set.status(), 0);
    run(set, 1);
    EXPECT_EQ(set.status(), 0x01);
    ASSERT_EQ(set.hang_up(), "");
    EXPECT_TRUE(log.has("released 6"));
    EXPECT_EQ(set.status(), 0);
    EXPECT_NE(set.flash(300), "");
    EXPECT_NE(set.hang_up(), "");
}

TEST(FxsSet, SetKeysReachThePortAndEngineKeysAreHeard) {
    EventLog log;
    FxsSet set(5, log, kUsa);
    EXPECT_NE(set.send_dtmf("1", {}), "");
    set.lift();
    // 100 ms on and 100 ms off make 200 ms a key, so both keys are out after 40 of the 50 frames.
    ASSERT_EQ(set.send_dtmf("*7", {100, 100, -8}), "");
    DtmfCapture rx;
    rx.feed(run(set, 50));
    EXPECT_EQ(rx.keys, "*7");
    set.dial("9"); // the card's own dialling toward the earpiece
    run(set, 20);
    EXPECT_TRUE(log.has("heard-dtmf 5 9"));
    EXPECT_TRUE(log.has("dialled 5 9"));
}

} // namespace
