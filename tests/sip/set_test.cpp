// SPDX-License-Identifier: Apache-2.0
// A SIP phone as the set on an FXS port, stepped frame by frame with the
// engine's own caller-ID and message-waiting signals: when the phone is
// called, its answer and the engine cutting the loop, a ringing without
// caller ID and one that stops, message waiting, a phone that picks up; the
// caller a phone is shown, made safe for SIP headers; the offer of a call
// to a phone.
#include "callerid_signal.h"
#include "fxs_set.h"
#include "sdp_answer.h"
#include "sdp_offer.h"
#include "set_identity.h"
#include "sip_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace sipcard;

namespace {

struct Events final : SetEvents {
    void set_rung(size_t) override { log.push_back("rung"); }
    void set_ring_ended(size_t) override { log.push_back("ring-ended"); }
    void set_released(size_t, uint32_t call) override { log.push_back("released " + std::to_string(call)); }
    void set_message_waiting(size_t, bool waiting) override {
        log.push_back(std::string("waiting ") + (waiting ? "yes" : "no"));
    }
    std::vector<std::string> log;
};

constexpr MediaSetup kPcmu20{kPtPcmu, 20, false};

struct SetSteps : testing::Test {
    // The engine sends `samples` to the set, frame by frame; the last frame the port heard.
    sim::Frame send(const std::vector<int16_t>& samples) {
        sim::Frame heard{};
        for (size_t at = 0; at < samples.size(); at += sim::kFrameSamples) {
            sim::Frame frame{};
            std::copy_n(samples.begin() + static_cast<long>(at),
                        std::min(sim::kFrameSamples, samples.size() - at), frame.begin());
            set.tick(frame, heard);
        }
        return heard;
    }
    sim::Frame idle(int frames) { return send(std::vector<int16_t>(static_cast<size_t>(frames) * 80, 0)); }
    void ring_burst(int frames) {
        set.set_line_feed(sim::kFeedRing);
        idle(frames);
        set.set_line_feed(sim::kFeedForward);
    }

    Events events;
    SipSet set{0, events};
};

TEST_F(SetSteps, ThePhoneIsCalledOnceTheCallerIdCameThenLiftedAndPutDownByTheEngine) {
    ring_burst(200);
    EXPECT_TRUE(set.ringing());
    EXPECT_TRUE(events.log.empty()); // no caller ID yet
    set.set_line_feed(sim::kFeedOnHookTx);
    send(sim::make_callerid_signal(sim::CallerIdKind::Fsk, {"5551234", "Alice", "12301200"}));
    ASSERT_EQ(events.log, std::vector<std::string>{"rung"});
    EXPECT_EQ(set.caller().number, "5551234");
    EXPECT_EQ(set.caller().name, "Alice");
    set.set_line_feed(sim::kFeedForward);
    ring_burst(200); // the next burst: the phone was called already
    EXPECT_EQ(events.log.size(), 1u);

    set.calling(5);
    EXPECT_FALSE(set.answered(4, kPcmu20)); // an answer of another call
    ASSERT_TRUE(set.answered(5, kPcmu20));
    EXPECT_EQ(set.status(), 0x01);
    EXPECT_FALSE(set.ringing());
    // What the engine sends goes out in packets of the call's ptime.
    idle(2);
    MediaPacket packet;
    ASSERT_TRUE(set.outbound().pop(packet));
    EXPECT_EQ(packet.call, 5u);
    EXPECT_EQ(packet.length, 160);
    // A key from the phone is played toward the engine.
    set.press(5, '5');
    const sim::Frame heard = idle(3);
    EXPECT_GT(std::abs(*std::max_element(heard.begin(), heard.end(),
                                         [](int16_t a, int16_t b) { return std::abs(a) < std::abs(b); })),
              1000);
    // The engine cuts the loop: the call ends.
    set.set_line_feed(kFeedOpen);
    EXPECT_EQ(events.log.back(), "released 5");
    EXPECT_EQ(set.status(), 0x00);
}

TEST_F(SetSteps, WithoutCallerIdThePhoneIsCalledAtTheSecondRingAndARingingThatStopsEnds) {
    ring_burst(200);
    idle(400);
    EXPECT_TRUE(events.log.empty());
    ring_burst(10);
    ASSERT_EQ(events.log, std::vector<std::string>{"rung"});
    EXPECT_EQ(set.caller().number, "");
    set.calling(3);
    idle(sim::FxsSet::kRingEndFrames);
    EXPECT_EQ(events.log.back(), "ring-ended");
    EXPECT_FALSE(set.ringing());
    EXPECT_FALSE(set.answered(3, kPcmu20)); // too late: the SIP side ends the call
    EXPECT_EQ(set.status(), 0x00);
    EXPECT_EQ(set.call(), 0u);
    // The next ringing calls the phone again.
    ring_burst(10);
    idle(10);
    ring_burst(10);
    EXPECT_EQ(std::count(events.log.begin(), events.log.end(), "rung"), 2);
}

TEST_F(SetSteps, MessageWaitingReachesTheSetOnHookOnly) {
    send(lc::dsp::BuildMessageWaitingSignal(true));
    EXPECT_EQ(events.log, std::vector<std::string>{"waiting yes"});
    EXPECT_TRUE(set.message_waiting());
    send(lc::dsp::BuildMessageWaitingSignal(false));
    EXPECT_EQ(events.log.back(), "waiting no");
    ASSERT_TRUE(set.picked_up(1, kPcmu20));
    send(lc::dsp::BuildMessageWaitingSignal(true)); // a lifted set does not decode it
    EXPECT_EQ(events.log.back(), "waiting no");
}

TEST_F(SetSteps, ThePhonePicksUpAnIdleSetAndHangsItUp) {
    ASSERT_TRUE(set.picked_up(9, kPcmu20));
    EXPECT_EQ(set.status(), 0x01);
    EXPECT_FALSE(set.picked_up(10, kPcmu20));
    set.hung_up(8);
    EXPECT_EQ(set.status(), 0x01);
    set.hung_up(9);
    EXPECT_EQ(set.status(), 0x00);
    ring_burst(10);
    EXPECT_FALSE(set.picked_up(11, kPcmu20)); // a ringing set is answered, not picked up
    EXPECT_TRUE(events.log.empty());
}

TEST(SetIdentity, OutsideCallerIdIsMadeSafeForSipHeaders) {
    struct Case {
        std::string number, name, user, display;
    };
    const std::vector<Case> cases = {
        {"5551234", "Alice", "5551234", "Alice"},
        {"+49 (30) 123-45", "Bob", "+493012345", "Bob"},
        {"12+34", "", "1234", ""},
        {"*21#", "A \"quoted\" \\ name", "*21%23", "A quoted  name"},
        {"5551234\r\nVia: evil", "x\r\nContact: <sip:evil>", "5551234", "xContact: <sip:evil>"},
        {"", "Nobody", "anonymous", "Nobody"},
        {"O", "", "anonymous", ""},
        {std::string(40, '9'), std::string(60, 'n'), std::string(31, '9'), std::string(45, 'n')},
    };
    for (const Case& c : cases) {
        const ShownCaller shown = shown_caller(c.number, c.name);
        EXPECT_EQ(shown.user, c.user) << c.number;
        EXPECT_EQ(shown.display, c.display) << c.name;
    }
}

TEST(SdpOffer, TheOfferOfACallToAPhoneIsReadBackAsItsAnswer) {
    const std::string offer = make_offer("127.0.0.1", 15612);
    ASSERT_FALSE(offer.empty());
    // The phone keeping everything offered: PCMU, telephone-events under 101, 20 ms.
    const MediaAnswer read = answer_offer(offer, "127.0.0.1", 15620);
    ASSERT_TRUE(read.accepted) << offer;
    EXPECT_EQ(read.pt, kPtPcmu);
    EXPECT_EQ(read.telev_pt, kOfferedTelephoneEvent);
    EXPECT_EQ(read.ptime_ms, 20);
    EXPECT_EQ(read.remote_ip, "127.0.0.1");
    EXPECT_EQ(read.remote_port, 15612);
    EXPECT_NE(offer.find("a=rtpmap:8 PCMA/8000"), std::string::npos) << offer;
    EXPECT_TRUE(make_offer("not an address", 15612).empty());
}

} // namespace
