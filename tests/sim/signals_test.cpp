// SPDX-License-Identifier: Apache-2.0
// Tests of the simulator's signals, each decoded by a separate spandsp receiver.
#include "signals.h"
#include "test_decoders.h"
#include "tone_table.h"
#include "ulaw_table.h"

#include <gtest/gtest.h>

using namespace sim;
using namespace simtest;

namespace {

// Signal makers and decoders are tested against spandsp instead of against each other, because a
// mistake shared by both sides would otherwise cancel out. Caller-ID bursts and keys made by the
// simulator go into spandsp receivers, often after a mu-law round trip like that of a real line.
// The simulator's own decoders get audio from spandsp transmitters in frames of 80 samples, the
// size used when a model is stepped. Call progress tones are measured by level and by the share of
// energy at their frequencies.
const CallerIdInfo kCaller{"5551234", "John Smith", "12301405"};

TEST(CallerIdSignal, BellMdmfDecodesWithNumberNameAndTime) {
    const auto signal = through_ulaw(make_callerid_signal(CallerIdKind::Fsk, kCaller));
    AdsiCapture rx(ADSI_STANDARD_CLASS);
    rx.feed(signal);
    ASSERT_EQ(rx.messages, 1);
    EXPECT_EQ(rx.message_type, CLASS_MDMF_CALLERID);
    EXPECT_EQ(rx.field(MCLASS_CALLER_NUMBER), "5551234");
    EXPECT_EQ(rx.field(MCLASS_CALLER_NAME), "John Smith");
    EXPECT_EQ(rx.field(MCLASS_DATETIME), "12301405");
}

TEST(CallerIdSignal, BellSignalLastsUnderOneSecond) {
    // Seizure 250 ms + mark 150 ms + about 35 bytes at 1200 bit/s + 100 ms.
    const auto signal = make_callerid_signal(CallerIdKind::Fsk, kCaller);
    // A byte takes 10 bits with its start and stop bit, so 35 bytes last about 290 ms and the
    // whole signal about 790 ms, or some 6300 samples. The bounds are 0.6 s and 1 s.
    EXPECT_GT(signal.size(), 8000u * 6 / 10);
    EXPECT_LT(signal.size(), 8000u);
}

TEST(CallerIdSignal, EmptyNumberAndNameSendAbsenceParameters) {
    AdsiCapture rx(ADSI_STANDARD_CLASS);
    // With nothing to show, a reason code is sent in place of the number and another in place of
    // the name, so the receiver still gets a complete message.
    rx.feed(make_callerid_signal(CallerIdKind::Fsk, {"", "", "01020304"}));
    ASSERT_EQ(rx.messages, 1);
    EXPECT_EQ(rx.field(MCLASS_ABSENCE1), "O");
    EXPECT_EQ(rx.field(MCLASS_ABSENCE2), "O");
}

TEST(CallerIdSignal, EtsiV23Decodes) {
    AdsiCapture rx(ADSI_STANDARD_CLIP);
    rx.feed(through_ulaw(make_callerid_signal(CallerIdKind::V23, kCaller)));
    ASSERT_EQ(rx.messages, 1);
    EXPECT_EQ(rx.field(CLIP_CALLER_NUMBER), "5551234");
    EXPECT_EQ(rx.field(CLIP_CALLER_NAME), "John Smith");
}

TEST(CallerIdSignal, DtmfIsStartCodeNumberEndCode) {
    DtmfCapture rx;
    rx.feed(through_ulaw(make_callerid_signal(CallerIdKind::Dtmf, kCaller)));
    // A opens and C closes the number; the name and the time in kCaller are not sent this way.
    EXPECT_EQ(rx.keys, "A5551234C");
}

TEST(CallerIdSignal, JclipDecodes) {
    AdsiCapture rx(ADSI_STANDARD_JCLIP);
    rx.feed(through_ulaw(make_callerid_signal(CallerIdKind::Jclip, kCaller)));
    ASSERT_EQ(rx.messages, 1);
    EXPECT_EQ(rx.field(JCLIP_CALLER_NUMBER), "5551234");
}

TEST(CallerIdSignal, NoneIsSilent) {
    // An empty result, not a stretch of zero samples, so no time is spent on it.
    EXPECT_TRUE(make_callerid_signal(CallerIdKind::None, kCaller).empty());
}

TEST(DtmfSource, SendsKeysWithPausesAndTiming) {
    DtmfSource tx;
    tx.put("19#*AD,0", 80, 80, -10);
    std::vector<int16_t> all;
    std::array<int16_t, 80> frame{};
    int frames = 0;
    while (tx.busy() && frames < 10000) {
        // mix() adds to what the frame already holds, so the last frame's tone must be cleared
        // first.
        frame.fill(0);
        tx.mix(frame);
        all.insert(all.end(), frame.begin(), frame.end());
        ++frames;
    }
    // Seven keys of 160 ms and a pause of 1 s.
    EXPECT_EQ(frames, 7 * 16 + DtmfSource::kPauseMs / 10);
    DtmfCapture rx;
    rx.feed(through_ulaw(all));
    EXPECT_EQ(rx.keys, "19#*AD0");
}

TEST(DtmfDetector, FindsKeysOfAnIndependentGenerator) {
    dtmf_tx_state_t* tx = dtmf_tx_init(nullptr);
    dtmf_tx_put(tx, "0123456789*#ABCD", -1);
    std::vector<int16_t> samples(8000 * 4);
    // dtmf_tx() returns how many samples it wrote, and the 4 s buffer is cut to that length.
    samples.resize(static_cast<size_t>(dtmf_tx(tx, samples.data(), static_cast<int>(samples.size()))));
    dtmf_tx_free(tx);
    DtmfDetector rx;
    for (size_t i = 0; i + 80 <= samples.size(); i += 80)
        rx.process(std::span(samples).subspan(i, 80));
    EXPECT_EQ(rx.take(), "0123456789*#ABCD");
    // Taking the keys empties the detector, so the same keys are not reported twice.
    EXPECT_EQ(rx.take(), "");
}

// Keys of an independent generator at `level_dbm0`, each followed by
// `gap_ms` of silence, fed in 10 ms frames.
std::string detect_with_gaps(const std::string& keys, int level_dbm0, int gap_ms) {
    dtmf_tx_state_t* tx = dtmf_tx_init(nullptr);
    dtmf_tx_set_level(tx, level_dbm0, 0);
    std::vector<int16_t> samples;
    for (char key : keys) {
        // Each key is sent as its own one-character string, so that a silence of chosen length can
        // follow it.
        const char digit[2] = {key, 0};
        dtmf_tx_put(tx, digit, 1);
        std::vector<int16_t> tone(8000);
        tone.resize(static_cast<size_t>(dtmf_tx(tx, tone.data(), static_cast<int>(tone.size()))));
        samples.insert(samples.end(), tone.begin(), tone.end());
        // 8 samples make a millisecond at 8000 samples a second.
        samples.insert(samples.end(), static_cast<size_t>(gap_ms) * 8, int16_t{0});
    }
    dtmf_tx_free(tx);
    DtmfDetector rx;
    for (size_t i = 0; i + 80 <= samples.size(); i += 80)
        rx.process(std::span(samples).subspan(i, 80));
    return rx.take();
}

TEST(DtmfDetector, RepeatedAndWeakKeysAfterLongQuiet) {
    struct Case {
        const char* keys;
        int level_dbm0;
        int gap_ms;
    };
    // Equal neighbours such as "11" must come out as two keys and not as one long one, after gaps
    // from 30 ms to 2 s. The -30 dBm0 cases add weak tones, where a detector that adapts to the
    // level could lose a key after long quiet.
    for (const Case& c : {Case{"11", -10, 2000}, Case{"5#5", -10, 30}, Case{"777", -30, 1000},
                          Case{"0*0", -10, 60}, Case{"99", -30, 45}})
        EXPECT_EQ(detect_with_gaps(c.keys, c.level_dbm0, c.gap_ms), c.keys)
            << c.keys << " at " << c.level_dbm0 << " dBm0, " << c.gap_ms << " ms apart";
}

TEST(UlawTable, MatchesTheReferenceDecoderForEveryCode) {
    for (int c = 0; c < 256; ++c)
        ASSERT_EQ(ulaw_decode(static_cast<uint8_t>(c)), ulaw_to_linear(static_cast<uint8_t>(c))) << c;
}

TEST(ToneSource, UsaBusyIsTwoTonesHalfSecondOnHalfOff) {
    ToneSource busy(tones_for("usa").busy);
    std::vector<int16_t> x(8000 * 2);
    busy.fill(x);
    const std::span all(x);
    // Both windows keep 50 ms away from the edges of the burst, so a small shift at a switch does
    // not spoil the measurement.
    const auto on = all.subspan(400, 3200);   // 50-450 ms: inside the first burst
    const auto off = all.subspan(4400, 3200); // 550-950 ms: the gap
    EXPECT_GT(tone_share(on, 480) + tone_share(on, 620), 0.9);
    EXPECT_GT(rms(on), 1000);
    EXPECT_LT(rms(off), 10);
    // Sample 8400 is 1.05 s, just inside the second cycle, which shows that the cadence repeats.
    EXPECT_GT(rms(all.subspan(8400, 3200)), 1000); // the next burst
}

TEST(ToneSource, DialToneIsContinuous) {
    ToneSource dial(tones_for("GERMANY").dial);
    std::vector<int16_t> x(8000 * 3);
    dial.fill(x);
    // Every 100 ms block is checked by itself; one average over the 3 s could hide a gap.
    for (size_t i = 0; i + 800 <= x.size(); i += 800) {
        const auto block = std::span(x).subspan(i, 800);
        EXPECT_GT(rms(block), 1000) << "at " << i;
        EXPECT_GT(tone_share(block, 425), 0.9);
    }
}

// Country names are found in either case. The cadence values are milliseconds: 350 is a burst of
// 0.35 s and 2000 a gap of 2 s.
TEST(ToneTable, UnknownCountryUsesThe425HzPlan) {
    EXPECT_EQ(tones_for("ATLANTIS").busy.f1, 425);
    EXPECT_EQ(tones_for("uk").busy.f1, 400);
    EXPECT_EQ(tones_for("CHINA").busy.on1, 350);
    EXPECT_EQ(tones_for("FRANCE").ringback.on1, 1500);
    EXPECT_EQ(tones_for("JAPAN").ringback.off1, 2000);
}

TEST(CallerIdDecoder, DecodesMdmfFromAnIndependentTransmitter) {
    adsi_tx_state_t* tx = adsi_tx_init(nullptr, ADSI_STANDARD_CLASS);
    uint8_t msg[256];
    // A length of -1 starts a new message of the given type; each call returns the new length,
    // which the next one needs to append its field.
    int len = adsi_add_field(tx, msg, -1, CLASS_MDMF_CALLERID, nullptr, 0);
    len = adsi_add_field(tx, msg, len, MCLASS_DATETIME, reinterpret_cast<const uint8_t*>("07041200"), 8);
    len = adsi_add_field(tx, msg, len, MCLASS_CALLER_NUMBER, reinterpret_cast<const uint8_t*>("0123"), 4);
    len = adsi_add_field(tx, msg, len, MCLASS_CALLER_NAME,
                         reinterpret_cast<const uint8_t*>("Bo\x01"
                                                          "b\xff"),
                         5);
    adsi_tx_put_message(tx, msg, len);
    std::vector<int16_t> x;
    int16_t chunk[160];
    int n;
    while ((n = adsi_tx(tx, chunk, 160)) == 160)
        x.insert(x.end(), chunk, chunk + 160);
    // The loop ends on the first chunk that is not full, so its n samples are still to be added.
    // The 100 ms of silence after them let the decoder get past the end of the message.
    x.insert(x.end(), chunk, chunk + n);
    x.resize(x.size() + 800);
    adsi_tx_free(tx);

    CallerIdDecoder rx;
    for (size_t i = 0; i + 80 <= x.size(); i += 80)
        rx.process(std::span(x).subspan(i, 80));
    // complete() has to hold before take(), and taking the message clears it again.
    ASSERT_TRUE(rx.complete());
    const CallerIdInfo info = rx.take();
    EXPECT_EQ(info.number, "0123");
    EXPECT_EQ(info.name, "Bo?b?"); // control and non-ASCII bytes from the line are made printable
    EXPECT_EQ(info.time, "07041200");
    EXPECT_FALSE(rx.complete());
}

TEST(Printable, LimitsLength) {
    EXPECT_EQ(printable("abcdef", 3), "abc");
}

} // namespace
