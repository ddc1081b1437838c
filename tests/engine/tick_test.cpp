// SPDX-License-Identifier: Apache-2.0
// The tick on fake cards, step by step: reads and the skip rule, column
// layouts, record and play blocks, the silence hang-up, DTMF both ways and
// caller ID received (FSK Bell 202 / V.23, DTMF, off-hook JCLIP) and sent
// (command 19's signal decoded by the reference ADSI receiver).
#include <gtest/gtest.h>

#include <cstring>

#include "channel_dsp.h"
#include "engine_harness.h"
#include "spandsp_frames.h"

extern "C" {
#include <spandsp.h>
}

namespace lc::test {
namespace {

using Requests = std::vector<std::vector<uint8_t>>;
const std::vector<uint8_t> kSilentFrame(80, 0xFF);

class Tick : public testing::Test {
  protected:
    void open(std::vector<std::string> cards, uint8_t country = 69, uint8_t format = 1) {
        h = std::make_unique<Harness>(std::move(cards));
        ASSERT_EQ(h->open(country, format), LC_OK);
        h->timer(1);
        h->log.clear();
        h->card(0).clearRequests();
    }
    // Queues one message with `frame` on `port` (silence elsewhere) and ticks.
    void feed(unsigned port, const std::vector<uint8_t>& frame, unsigned card = 0) {
        Frames all(h->card(card).ports(), kSilentFrame);
        all[port] = frame;
        h->card(card).queueFrames(all);
        h->tick();
    }
    void feedAll(unsigned port, const Frames& frames) {
        for (const auto& f : frames)
            feed(port, f);
    }
    void lineStatus(unsigned port, uint8_t status) {
        h->card(0).changeStatus(port, status);
        h->signal();
    }
    std::string keys(uint16_t code) {
        std::string out;
        for (auto& e : h->log.of(code))
            out += static_cast<char>(e.value);
        return out;
    }
    std::unique_ptr<Harness> h;
};

TEST_F(Tick, ShortReadIsNeitherProcessedNorWritten) {
    open({"OOOOSSSS"});
    h->card(0).portStatus[4] = 1;
    lineStatus(4, 1);
    h->card(0).queueAudio(std::vector<uint8_t>(8 * 80 - 1, 0xFF));
    h->tick();
    EXPECT_TRUE(h->card(0).written().empty());
    h->card(0).queueAudio(std::vector<uint8_t>(8 * 80 + 1, 0xFF));
    h->tick();
    EXPECT_TRUE(h->card(0).written().empty());
    h->tick(); // nothing waiting
    EXPECT_TRUE(h->card(0).written().empty());
    feed(4, kSilentFrame);
    EXPECT_EQ(h->card(0).written().size(), 1u);
    EXPECT_EQ(h->card(0).written()[0].size(), 8u * 80);
}

TEST_F(Tick, ColumnLayoutsOfEightAndSixteenPortCards) {
    open({"OOOOOOOO", "OOOOOOOOOOOOOOOO"});
    for (unsigned c = 0; c < 2; ++c)
        for (unsigned p = 0; p < h->card(c).ports(); ++p)
            h->card(c).portStatus[p] = 1;
    for (unsigned c = 0; c < 2; ++c)
        for (unsigned p = 0; p < h->card(c).ports(); ++p) {
            h->card(c).changeStatus(p, 1);
        }
    for (int i = 0; i < 24; ++i)
        h->signal();
    h->log.clear();
    for (int frame = 0; frame < 2; ++frame)
        for (unsigned c = 0; c < 2; ++c) {
            Frames all;
            for (unsigned p = 0; p < h->card(c).ports(); ++p)
                all.push_back(std::vector<uint8_t>(80, static_cast<uint8_t>(0x20 + c * 16 + p)));
            h->card(c).queueFrames(all);
        }
    h->tick();
    h->tick();
    const auto blocks = h->log.of(EVT_RECORD_BLOCK);
    ASSERT_EQ(blocks.size(), 24u);
    for (auto& b : blocks) {
        const unsigned expected = b.channel < 8 ? 0x20 + b.channel : 0x30 + (b.channel - 8);
        EXPECT_EQ(b.bytes, std::vector<uint8_t>(160, static_cast<uint8_t>(expected))) << b.channel;
    }
    // Sent side: a test tone on one port of each card lands in its write column.
    const uint8_t on = 1;
    ASSERT_EQ(h->control(CMD_SET_TEST_TONE, 5, &on, 1), LC_OK);
    ASSERT_EQ(h->control(CMD_SET_TEST_TONE, 8 + 13, &on, 1), LC_OK);
    h->card(0).clearWritten();
    h->card(1).clearWritten();
    feed(0, kSilentFrame, 0);
    feed(0, kSilentFrame, 1);
    const std::vector<uint8_t> period = {0xFF, 0xA4, 0x95, 0x8D, 0x8A, 0x89, 0x8A, 0x8D, 0x95, 0xA4,
                                         0xFF, 0x24, 0x15, 0x0D, 0x0A, 0x09, 0x0A, 0x0D, 0x15, 0x24};
    std::vector<uint8_t> tone;
    for (int i = 0; i < 4; ++i)
        tone.insert(tone.end(), period.begin(), period.end());
    EXPECT_EQ(h->card(0).writtenFrame(0, 5), tone);
    EXPECT_EQ(h->card(0).writtenFrame(0, 4), kSilentFrame);
    EXPECT_EQ(h->card(1).writtenFrame(0, 13), tone);
    const auto raw = h->card(0).written()[0];
    EXPECT_EQ(raw[1 + 8], 0xA4); // 8-port card: port 5 in column 1 (sample 1 of the period)
}

TEST_F(Tick, RecordBlocksInLinearFormat) {
    open({"OOOOSSSS"}, 69, 0);
    lineStatus(4, 1);
    const Samples tone = [] {
        Samples s(80);
        for (int k = 0; k < 80; ++k)
            s[k] = static_cast<int16_t>(k * 100 - 4000);
        return s;
    }();
    const Frames frames = ToFrames(tone);
    feed(4, frames[0]);
    feed(4, frames[0]);
    const auto blocks = h->log.of(EVT_RECORD_BLOCK);
    ASSERT_EQ(blocks.size(), 2u); // block size 160 bytes = 80 linear samples = one frame
    for (int k = 0; k < 80; ++k) {
        int16_t s;
        std::memcpy(&s, &blocks[0].bytes[2 * k], 2);
        EXPECT_EQ(s, ulaw_to_linear(frames[0][k]));
    }
}

TEST_F(Tick, PlayRequestBeforeEveryBlock) {
    open({"OOOOSSSS"});
    lineStatus(4, 1);
    for (int i = 0; i < 6; ++i)
        feed(0, kSilentFrame);
    EXPECT_EQ(h->log.of(EVT_PLAY_REQUEST).size(), 3u);
    lineStatus(4, 0);
    for (int i = 0; i < 6; ++i)
        feed(0, kSilentFrame);
    EXPECT_EQ(h->log.of(EVT_PLAY_REQUEST).size(), 3u); // on-hook: nothing played
}

TEST_F(Tick, SilenceHangupBoundary) {
    open({"OOOOSSSS"});
    lineStatus(1, 1);
    for (int i = 0; i < 18000; ++i) // 180 s of silence both ways
        feed(0, kSilentFrame);
    h->signal();
    EXPECT_TRUE(h->card(0).requestsOf(19).empty());
    for (int i = 0; i < 10; ++i) // 180.1 s
        feed(0, kSilentFrame);
    h->signal();
    EXPECT_EQ(h->card(0).requestsOf(19), (Requests{{19, 1}}));
}

TEST_F(Tick, SpeechResetsTheSilenceCounters) {
    open({"OOOOSSSS"});
    lineStatus(1, 1);
    const Frames loud = ToFrames(DtmfKeys("1"));
    for (int i = 0; i < 17000; ++i)
        feed(1, kSilentFrame);
    feed(1, loud[1]);
    for (int i = 0; i < 17000; ++i)
        feed(1, kSilentFrame);
    h->signal();
    EXPECT_TRUE(h->card(0).requestsOf(19).empty());
}

TEST_F(Tick, ReceivedDtmfRaisesTenAndDisarmsTheHangupDetector) {
    open({"OOOOSSSS"});
    lineStatus(0, 1);
    lineStatus(4, 1);
    feedAll(0, ToFrames(DtmfKeys("159#")));
    EXPECT_EQ(keys(EVT_DTMF), "159#");
    EXPECT_FALSE(h->channel(0).hangupArmed.get());
    EXPECT_EQ(h->channel(0).rearmCountdown.get(), 20);
    for (auto& e : h->log.of(EVT_DTMF))
        EXPECT_EQ(e.channel, 0);
    h->log.clear();
    feedAll(4, ToFrames(DtmfKeys("*0D")));
    EXPECT_EQ(keys(EVT_DTMF), "*0D");
}

TEST_F(Tick, ReceivedDtmfWithDetectionBitFourClearRaisesNothing) {
    open({"OOOOSSSS"});
    lineStatus(0, 1);
    const uint8_t none = 0;
    ASSERT_EQ(h->control(CMD_SET_DETECT, 0, &none, 1), LC_OK);
    feedAll(0, ToFrames(DtmfKeys("123")));
    EXPECT_TRUE(h->log.of(EVT_DTMF).empty());
}

TEST_F(Tick, SentDtmfRaisesEleven) {
    open({"OOOOSSSS"});
    lineStatus(4, 1);
    const uint8_t sent = engine::kDetectSent;
    ASSERT_EQ(h->control(CMD_SET_DETECT, 4, &sent, 1), LC_OK);
    const Frames frames = ToFrames(DtmfKeys("73A"));
    auto& dsp = *h->channel(4).dsp;
    std::size_t next = 0;
    while (next < frames.size()) {
        if (dsp.playPosition == 0) { // a block was just requested: fill it
            for (unsigned i = 0; i < 2; ++i) {
                const auto& f = next + i < frames.size() ? frames[next + i] : kSilentFrame;
                std::memcpy(&dsp.play[80 * i], f.data(), 80);
            }
            next += 2;
        }
        feed(0, kSilentFrame);
    }
    feed(0, kSilentFrame);
    EXPECT_EQ(keys(EVT_DTMF_TX), "73A");
}

TEST_F(Tick, FskCallerIdBell202) {
    open({"OOOOSSSS"});
    lineStatus(2, engine::kStatusRing);
    feedAll(2, ToFrames(CallerIdBurst(ADSI_STANDARD_CLASS, "5551234567", "JOHN DOE")));
    const auto ids = h->log.of(EVT_CALLER_ID);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].channel, 2);
    CallerIdRecord r;
    std::memcpy(&r, ids[0].bytes.data(), sizeof r);
    EXPECT_STREQ(r.number, "5551234567");
    EXPECT_STREQ(r.name, "JOHN DOE");
    EXPECT_STREQ(r.time, "12312359");
    EXPECT_EQ(h->channel(2).callerIdState.get(), engine::CallerIdState::Reported);
}

TEST_F(Tick, FskCallerIdV23ForTheUk) {
    open({"OOOOSSSS"}, 68);
    lineStatus(0, engine::kStatusRing);
    feedAll(0, ToFrames(CallerIdBurst(ADSI_STANDARD_CLIP, "02079460000", "LONDON")));
    const auto ids = h->log.of(EVT_CALLER_ID);
    ASSERT_EQ(ids.size(), 1u);
    CallerIdRecord r;
    std::memcpy(&r, ids[0].bytes.data(), sizeof r);
    EXPECT_STREQ(r.number, "02079460000");
    EXPECT_STREQ(r.name, "LONDON");
}

TEST_F(Tick, FskCallerIdOnlyWhileRinging) {
    open({"OOOOSSSS"});
    feedAll(0, ToFrames(CallerIdBurst(ADSI_STANDARD_CLASS, "5551234567", "JOHN DOE")));
    EXPECT_TRUE(h->log.of(EVT_CALLER_ID).empty());
}

TEST_F(Tick, FskCallerIdTimesOutWithAnEmptyNumber) {
    open({"OOOOSSSS"});
    lineStatus(0, engine::kStatusRing);
    for (int i = 0; i < 599; ++i)
        feed(0, kSilentFrame);
    EXPECT_TRUE(h->log.of(EVT_CALLER_ID).empty());
    feed(0, kSilentFrame);
    const auto ids = h->log.of(EVT_CALLER_ID);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].text(), "");
}

TEST_F(Tick, DtmfDigitsDuringTheFskWindowAreReported) {
    open({"OOOOSSSS"});
    lineStatus(0, engine::kStatusRing);
    feedAll(0, ToFrames(DtmfKeys("A4321C")));
    for (int i = 0; i < 50; ++i)
        feed(0, kSilentFrame);
    const auto ids = h->log.of(EVT_CALLER_ID);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].text(), "4321"); // framing keys A and C removed
}

TEST_F(Tick, DtmfCallerIdModeOne) {
    open({"OOOOSSSS"});
    const uint8_t mode = LC_CALLERID_DTMF;
    ASSERT_EQ(h->control(CMD_SET_CALLERID_MODE, 0, &mode, 1), LC_OK);
    feedAll(3, ToFrames(DtmfKeys("D0123456C")));
    EXPECT_TRUE(h->log.of(EVT_CALLER_ID).empty());
    lineStatus(3, engine::kStatusRing);
    feed(3, kSilentFrame);
    const auto ids = h->log.of(EVT_CALLER_ID);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].channel, 3);
    EXPECT_EQ(ids[0].text(), "0123456"); // framing keys D and C removed
}

TEST_F(Tick, OffHookCallerIdModeTwo) {
    open({"OOOOSSSS"}, 31); // JAPAN
    const uint8_t mode = LC_CALLERID_OFFHOOK_FSK;
    ASSERT_EQ(h->control(CMD_SET_CALLERID_MODE, 0, &mode, 1), LC_OK);
    lineStatus(1, engine::kStatusRing); // state 1
    feed(1, kSilentFrame);              // the tick seizes the line: state 2
    h->signal();
    EXPECT_EQ(h->card(0).requestsOf(18), (Requests{{18, 1}}));
    lineStatus(1, engine::kStatusOffHook); // our own off-hook: ignored
    EXPECT_TRUE(h->log.of(EVT_LINE_STATE).size() == 1u);
    feedAll(1, ToFrames(CallerIdBurst(ADSI_STANDARD_JCLIP, "0312345678", "")));
    h->signal();
    EXPECT_EQ(h->card(0).requestsOf(19), (Requests{{19, 1}}));
    EXPECT_EQ(h->channel(1).callerIdState.get(), engine::CallerIdState::NumberKept);
    lineStatus(1, 0);
    lineStatus(1, engine::kStatusRing); // the ring that follows: state 4
    feed(1, kSilentFrame);
    const auto ids = h->log.of(EVT_CALLER_ID);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].text(), "0312345678");
}

TEST_F(Tick, RingWithCallerIdPlaysTheSignalAfterTheFirstRing) {
    open({"OOOOSSSS"});
    CallerIdRecord record{};
    std::strcpy(record.number, "2125551212");
    std::strcpy(record.name, "OPERATOR");
    std::strcpy(record.time, "07041230");
    ASSERT_EQ(h->control(CMD_FXS_RING, 6, &record, sizeof record), LC_OK);
    h->timer(19 + 8); // first ring, then the on-hook transmission phase
    EXPECT_TRUE(h->card(0).requestsOf(54).empty());
    h->timer(1); // phase 2
    EXPECT_EQ(h->card(0).requestsOf(54), (Requests{{54, 6}}));
    h->card(0).clearWritten();
    Frames sent;
    for (int i = 0; i < 300 && h->channel(6).callerIdOut.playing; ++i) {
        feed(0, kSilentFrame);
        sent.push_back(h->card(0).writtenFrame(h->card(0).written().size() - 1, 6));
    }
    EXPECT_FALSE(h->channel(6).callerIdOut.playing);
    h->signal();
    EXPECT_EQ(h->card(0).requestsOf(55), (Requests{{55, 6}}));
    const DecodedCallerId decoded = DecodeClass(FromFrames(sent));
    EXPECT_EQ(decoded.messages, 1);
    EXPECT_EQ(decoded.number, "2125551212");
    EXPECT_EQ(decoded.name, "OPERATOR");
    EXPECT_EQ(decoded.time, "07041230");
    h->timer(1);
    EXPECT_EQ(h->channel(6).callerIdOut.signal, nullptr); // freed by the timer thread
}

TEST_F(Tick, BusyToneRaisesClassTwoAndThenHangsUp) {
    open({"OOOOSSSS"}); // USA: busy 480+620 Hz, 500/500 ms
    lineStatus(0, 1);
    feedAll(0, ToFrames(CadencedTone(480, 620, -24, 500, 500, 9000)));
    const auto tones = h->log.of(EVT_TONE);
    ASSERT_FALSE(tones.empty());
    EXPECT_EQ(tones.back().value, 2u);
    h->signal();
    EXPECT_EQ(h->card(0).requestsOf(19), (Requests{{19, 0}})); // hung up once, by the tick
}

TEST_F(Tick, ToneDetectionOffRaisesNoToneEvent) {
    open({"OOOOSSSS"});
    lineStatus(0, 1);
    const uint8_t off = 0;
    ASSERT_EQ(h->control(CMD_FXO_TONE_DETECT, 0, &off, 1), LC_OK);
    feedAll(0, ToFrames(CadencedTone(480, 620, -24, 500, 500, 4000)));
    EXPECT_TRUE(h->log.of(EVT_TONE).empty());
}

TEST_F(Tick, LineGainScalesReceivedAudio) {
    open({"OOOOSSSS"});
    lineStatus(0, 1);
    const float half = 0.5f;
    ASSERT_EQ(h->control(CMD_SET_LINE_GAIN, 0, &half, 4), LC_OK);
    const std::vector<uint8_t> loud(80, linear_to_ulaw(8000));
    feed(0, loud);
    feed(0, loud);
    const auto blocks = h->log.of(EVT_RECORD_BLOCK);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_NEAR(ulaw_to_linear(blocks[0].bytes[0]), 4000, 200);
}

} // namespace
} // namespace lc::test
