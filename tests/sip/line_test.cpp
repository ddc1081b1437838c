// SPDX-License-Identifier: Apache-2.0
// A SIP line on its card, stepped frame by frame: ringing with the caller-ID
// record or FSK, the answer, the call's audio both ways, the flash window,
// the far end clearing, a call nobody answers, and the calls the engine
// places: the number, the tone of each answer, the connected call.
#include "card.h"
#include "card_layout.h"
#include "media_g711.h"
#include "sip_line.h"

#include <gtest/gtest.h>

using namespace sipcard;

namespace {

using Bytes = std::vector<uint8_t>;

struct Events final : LineEvents, sim::EventSink {
    void answered(size_t, uint32_t call) override { log.push_back("answered " + std::to_string(call)); }
    void hung_up(size_t, uint32_t call) override { log.push_back("hung-up " + std::to_string(call)); }
    void no_answer(size_t, uint32_t call) override { log.push_back("no-answer " + std::to_string(call)); }
    void flashed(size_t, uint32_t call) override { log.push_back("flashed " + std::to_string(call)); }
    void send_key(size_t, uint32_t, char key) override { log.push_back(std::string("key ") + key); }
    void dialled(size_t) override { log.push_back("dialled"); }
    void transfer(size_t, uint32_t call) override { log.push_back("transfer " + std::to_string(call)); }
    void emit(const std::string&) override {}
    std::vector<std::string> log;
};

constexpr int kFlashMaxMs = 350;
constexpr MediaSetup kPcmu20{kPtPcmu, 20, false};
constexpr uint8_t kAllCaps = sim::kCapEarlyCallerId | sim::kCapFarEndCleared | sim::kCapDigital;

struct LineOnCard : testing::Test {
    explicit LineOnCard(uint8_t caps = kAllCaps) {
        std::vector<sim::PortSlot> slots(8);
        auto model = std::make_unique<SipLine>(1, 0, events, events, caps, kFlashMaxMs);
        line = model.get();
        slots[0] = {sim::PortType::Fxo, std::move(model)};
        card = std::make_unique<sim::Card>(std::move(slots), 1, events,
                                           caps != 0 ? std::optional<uint8_t>(caps) : std::nullopt);
    }
    // One 20 ms PCMU packet of `call` whose every byte is `fill`.
    static MediaPacket PcmuPacket(uint32_t call, uint8_t fill) {
        MediaPacket p;
        p.call = call;
        p.ssrc = 1;
        p.pt = kPtPcmu;
        p.timestamp = 160;
        p.length = 160;
        p.payload.fill(fill);
        return p;
    }
    uint8_t status() { return card->handle_request(Bytes{17, 0}, -1).at(0); }
    void hook(bool off) { card->handle_request(Bytes{static_cast<uint8_t>(off ? 18 : 19), 0}, -1); }
    // Steps the card; the engine sends `from_engine` (mu-law) on port 0.
    // Returns what port 0 heard in the last frame (decoded).
    sim::Frame tick(int frames, uint8_t from_engine = 0xFF) {
        std::vector<uint8_t> in(8 * sim::kFrameSamples, 0xFF), out(8 * sim::kFrameSamples);
        for (size_t k = 0; k < sim::kFrameSamples; ++k)
            in[sim::write_column(8, 0) + k * 8] = from_engine;
        for (int i = 0; i < frames; ++i) {
            card->receive_frame(in);
            card->tick(out);
        }
        sim::Frame heard{};
        for (size_t k = 0; k < sim::kFrameSamples; ++k)
            heard[k] = g711_decode(kPtPcmu, out[sim::read_column(8, 0) + k * 8]);
        return heard;
    }
    // The engine seizes the line and dials `codes` (driver digit codes);
    // steps until the keys are played.
    void dial_out(const Bytes& codes) {
        hook(true);
        Bytes request(codes.size() + 2, 0);
        request[0] = 6; // dial, port 0
        std::copy(codes.begin(), codes.end(), request.begin() + 2);
        card->handle_request(request, -1);
        EXPECT_EQ(status(), 0x11); // off-hook, dialling
        for (int i = 0; i < 1000 && (status() & 0x10) != 0; ++i)
            tick(1);
        tick(1);
    }
    // The loudest sample the port hears over the next `frames` frames.
    int loudest(int frames) {
        int p = 0;
        for (int i = 0; i < frames; ++i)
            for (int16_t s : tick(1))
                p = std::max(p, std::abs(static_cast<int>(s)));
        return p;
    }
    void answer_call() {
        ASSERT_TRUE(line->ring(7, {CallerIdKind::Present, "5551234", "Alice"}, "12301200", kPcmu20));
        tick(1);
        hook(true);
    }
    Events events;
    SipLine* line = nullptr;
    std::unique_ptr<sim::Card> card;
};

TEST_F(LineOnCard, RingsWithTheCallerIdRecordAndAnswersOnOffHook) {
    EXPECT_TRUE(line->free());
    ASSERT_TRUE(line->ring(7, {CallerIdKind::Present, "5551234", "Alice"}, "12301200", kPcmu20));
    EXPECT_FALSE(line->free());
    EXPECT_FALSE(line->ring(8, {}, "12301200", kPcmu20)); // one call per line
    tick(1);
    EXPECT_EQ(status(), 0x44); // ringing, caller ID ready
    EXPECT_EQ(card->handle_request(Bytes{20, 0}, -1),
              (Bytes{1, '5', '5', '5', '1', '2', '3', '4', 0, 'A', 'l', 'i', 'c', 'e', 0}));
    EXPECT_EQ(status(), 0x04);
    EXPECT_EQ(card->handle_request(Bytes{20, 0}, -1), Bytes{0});
    hook(true);
    EXPECT_EQ(events.log, std::vector<std::string>{"answered 7"});
    EXPECT_EQ(status(), 0x01);
}

TEST_F(LineOnCard, CarriesTheCallsAudioBothWaysInPacketsOfItsPtime) {
    answer_call();
    ASSERT_TRUE(line->inbound().push(PcmuPacket(7, 0xA0)));
    const sim::Frame heard = tick(JitterBuffer::kDefaultDelayFrames + 1, 0x90);
    EXPECT_EQ(heard[40], g711_decode(kPtPcmu, 0xA0)); // the network's audio reached the port
    MediaPacket sent;
    ASSERT_TRUE(line->outbound().pop(sent));
    EXPECT_EQ(sent.call, 7u);
    EXPECT_EQ(sent.length, 160);        // 20 ms
    EXPECT_EQ(sent.payload[100], 0x90); // the engine's audio, unchanged
    ASSERT_TRUE(line->outbound().pop(sent));
    EXPECT_EQ(sent.timestamp, 0u + 7 * 7919u + 160u);
    line->inbound().push(PcmuPacket(6, 0xA0)); // a packet of an earlier call is dropped
    tick(1);
}

TEST_F(LineOnCard, OnHookWithinTheFlashWindowIsAFlashLongerIsAHangUp) {
    answer_call();
    hook(false);
    EXPECT_EQ(status() & 0x01, 0);
    tick(kFlashMaxMs / 10);
    hook(true);
    EXPECT_EQ(events.log.back(), "flashed 7");
    hook(false);
    tick(kFlashMaxMs / 10);
    EXPECT_EQ(events.log.back(), "flashed 7"); // not yet: still within the window
    tick(1);
    EXPECT_EQ(events.log.back(), "hung-up 7");
    EXPECT_TRUE(line->free());
}

TEST_F(LineOnCard, FarEndClearingSetsItsBitUntilThePortGoesOnHook) {
    answer_call();
    line->far_end_cleared(7);
    EXPECT_EQ(status(), 0x21);
    const sim::Frame heard = tick(20);
    int peak = 0;
    for (int16_t s : heard)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 500); // the busy tone as well, for an engine that listens for it
    hook(false);
    EXPECT_EQ(status(), 0x00);
    EXPECT_TRUE(line->free());
    EXPECT_EQ(events.log, std::vector<std::string>{"answered 7"}); // no BYE back for a call that is gone
}

TEST_F(LineOnCard, CallNobodyAnswersEndsAfterTheRingCycles) {
    ASSERT_TRUE(line->ring(9, {CallerIdKind::Withheld, "", ""}, "12301200", kPcmu20));
    tick(sim::FxoLine::kGiveUpCycles * 600 + 10); // USA: 6 s cycles
    EXPECT_EQ(events.log, std::vector<std::string>{"no-answer 9"});
    EXPECT_TRUE(line->free());
}

TEST_F(LineOnCard, EngineGoneEndsTheCall) {
    answer_call();
    card->detach();
    EXPECT_EQ(events.log.back(), "hung-up 7");
    EXPECT_TRUE(line->free());
}

TEST_F(LineOnCard, TheNumberDialledOnTheSeizedLineIsCalledAndEachAnswerGivesItsTone) {
    struct Case {
        int code;
        const char* state;
        bool tone;      // the port hears a tone
        bool call_ends; // the call is over, its tone goes on
    };
    const std::vector<Case> cases = {
        {100, "calling", false, false},   {180, "ringback", true, false},  {183, "early-media", false, false},
        {486, "busy", true, true},        {600, "busy", true, true},       {404, "congestion", true, true},
        {480, "congestion", true, true},  {503, "congestion", true, true}, {0, "congestion", true, true},
        {200, "connected", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        events.log.clear();
        dial_out({5, 5, 5, 1, 2, 3, 10, 11}); // 555123*#
        EXPECT_EQ(status(), 0x01);
        EXPECT_EQ(events.log, std::vector<std::string>{"dialled"});
        EXPECT_EQ(line->take_dialled(9), std::optional<std::string>("555123*#"));
        EXPECT_FALSE(line->take_dialled(10)); // taken once
        EXPECT_LT(loudest(1), 50);            // the dial tone stopped: silence while the INVITE goes
        line->outbound_answer(9, c.code, std::nullopt);
        EXPECT_NE(line->describe().find(std::string(" out=") + c.state), std::string::npos)
            << line->describe();
        EXPECT_EQ(loudest(20) > 500, c.tone);
        EXPECT_EQ(line->call(), c.call_ends ? 0u : 9u);
        hook(false);
        tick(kFlashMaxMs / 10 + 1); // a connected call ends once the on-hook is longer than a flash
        const std::vector<std::string> ended{"dialled"}, hung_up{"dialled", "hung-up 9"};
        EXPECT_EQ(events.log, c.call_ends ? ended : hung_up); // an unanswered call out is cancelled
        EXPECT_EQ(line->describe().find(" out="), std::string::npos);
        EXPECT_TRUE(line->free());
    }
}

TEST_F(LineOnCard, ANumberThatCannotBeDialledGivesCongestionWithoutACall) {
    for (const Bytes& codes :
         {Bytes{1, 2, 12}, Bytes(33, 7), Bytes{16}}) { // a key A; 33 digits; a pause only
        dial_out(codes);
        EXPECT_TRUE(events.log.empty());
        EXPECT_NE(line->describe().find(" out=congestion"), std::string::npos) << line->describe();
        EXPECT_GT(loudest(20), 500);
        hook(false);
    }
}

TEST_F(LineOnCard, AConnectedCallOutCarriesAudioAndTheFarEndsByeGivesTheBusyTone) {
    dial_out({1, 2});
    ASSERT_TRUE(line->take_dialled(9));
    line->outbound_answer(9, 200, kPcmu20);
    ASSERT_TRUE(line->inbound().push(PcmuPacket(9, 0xA0)));
    EXPECT_EQ(tick(JitterBuffer::kDefaultDelayFrames + 1, 0x90)[40], g711_decode(kPtPcmu, 0xA0));
    MediaPacket sent;
    ASSERT_TRUE(line->outbound().pop(sent));
    EXPECT_EQ(sent.payload[100], 0x90);
    line->far_end_cleared(9);
    EXPECT_EQ(status(), 0x21);
    EXPECT_NE(line->describe().find(" out=busy"), std::string::npos) << line->describe();
    EXPECT_GT(loudest(20), 500);
    hook(false);
    EXPECT_EQ(status(), 0x00);
    EXPECT_TRUE(line->free());
    EXPECT_EQ(events.log, std::vector<std::string>{"dialled"});
}

TEST_F(LineOnCard, ANumberDialledAfterAFlashAsksForATransferAndIsNotSentToTheFarEnd) {
    answer_call();
    hook(false);
    tick(10);
    hook(true);
    card->handle_request(Bytes{6, 0, 2, 0, 0}, -1); // 200
    EXPECT_EQ(status() & 0x10, 0x10);               // timed as dialling
    tick(3 * 16 + 1);
    EXPECT_EQ(events.log, (std::vector<std::string>{"answered 7", "flashed 7", "transfer 7"}));
    EXPECT_EQ(status() & 0x10, 0);
    EXPECT_EQ(line->take_transfer(7), std::optional<std::string>("200"));
    EXPECT_FALSE(line->take_transfer(7));
    // Keys dialled later, with no flash before them, go to the far end again.
    card->handle_request(Bytes{6, 0, 5}, -1);
    EXPECT_EQ(status() & 0x10, 0x10); // in-band toward the far end (no telephone-events here)
    tick(17);
    EXPECT_EQ(events.log.back(), "transfer 7");
    EXPECT_EQ(line->call(), 7u);
}

TEST_F(LineOnCard, AFlashWithoutANumberLeavesTheCallAsItWas) {
    answer_call();
    hook(false);
    tick(10);
    hook(true);
    tick(501); // the number must start within 5 s
    card->handle_request(Bytes{6, 0, 2, 0, 0}, -1);
    tick(3 * 16 + 1);
    EXPECT_EQ(events.log, (std::vector<std::string>{"answered 7", "flashed 7"}));
    EXPECT_FALSE(line->take_transfer(7));
}

struct LineWithoutCapabilities : LineOnCard {
    LineWithoutCapabilities() : LineOnCard(0) {}
};

TEST_F(LineWithoutCapabilities, RingsWithFskCallerIdAndNoRecord) {
    ASSERT_TRUE(line->ring(7, {CallerIdKind::Present, "5551234", "Alice"}, "12301200", kPcmu20));
    tick(1);
    EXPECT_EQ(status(), 0x04);
    EXPECT_EQ(card->handle_request(Bytes{20, 0}, -1), Bytes{0});
    const sim::Frame heard = tick(170); // after the first 1 s burst and 500 ms: the FSK signal
    int peak = 0;
    for (int16_t s : heard)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 500);
    EXPECT_EQ(card->handle_request(Bytes{2, 71, 0, 0, 0, 0}, -1).size(), 17u); // no capability byte
}

} // namespace
