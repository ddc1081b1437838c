// SPDX-License-Identifier: Apache-2.0
// Tests of the card's driver requests (reply bytes), status queue and frame layouts.
#include "card.h"
#include "card_layout.h"
#include "event_log.h"
#include "test_decoders.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

using namespace sim;
using namespace simtest;

namespace {

using Bytes = std::vector<uint8_t>;
// Feeds request bytes and audio frames to a simulated line card and checks the replies, the status
// queue and the place of the samples. A request starts with its code, and in port requests the
// port follows. Changed ports are queued and signalled on the eventfd handed over with request 2;
// request 7 fetches them one by one and gives the port count once the queue is empty. tick
// produces one interleaved frame, and receive_frame supplies the other direction. The country byte
// of request 2 is the table index plus 2, while the Card constructor takes the bare index.
const int kUsaCode = *find_country("USA") + 2;

// Ports 0 to 3 are FXO, 4 to 7 FXS. The constructor's second argument is the channel of port 0, so
// port 4 appears in the log as 5. log is declared before card because card's constructor takes it.
struct CardFixture : testing::Test {
    EventLog log;
    Card card{"OOOOSSSS", 1, log, *find_country("USA")};
    // Non-blocking, so that events() returns at once when nothing was signalled.
    int efd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

    Bytes ask(Bytes request, int fd = -1) { return card.handle_request(request, fd); }
    // Reads and resets the eventfd; 0 when it was not signalled.
    uint64_t events() {
        // A read returns the sum of the signals since the last read and resets it to zero. Signals
        // in between merge into one number, hence the checks for at least 1.
        uint64_t n = 0;
        return read(efd, &n, sizeof n) == sizeof n ? n : 0;
    }
    // The card gets a duplicate on the same counter, so the fixture can go on reading efd and
    // close its own descriptor at the end. A failed ASSERT here leaves open() but not the calling
    // test.
    void open() { ASSERT_EQ(ask({2, static_cast<uint8_t>(kUsaCode), 0, 0, 0, 0}, dup(efd)).size(), 17u); }
    // Lets time pass on the card; the audio produced is discarded.
    void tick(int frames) {
        std::vector<uint8_t> frame(card.ports() * kFrameSamples);
        for (int i = 0; i < frames; ++i)
            card.tick(frame);
    }
    ~CardFixture() override { close(efd); }
};

TEST_F(CardFixture, CardInformationListsPortTypesAndSecondBytes) {
    // A leading 1, eight port types (2 for FXO, 1 for FXS) and eight second bytes: 1 + 8 + 8 = 17,
    // the size open() expects.
    EXPECT_EQ(ask({2, static_cast<uint8_t>(kUsaCode), 0, 0, 0, 0}, dup(efd)),
              (Bytes{1, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST(Card, SixteenPortCardReportsAbsentPortsAsZero) {
    EventLog log;
    Card card("OSXXOOOOSSSSOOOO", 9, log, 0);
    const Bytes reply = card.handle_request(Bytes{2, 71, 0, 0, 0, 0}, -1);
    ASSERT_EQ(reply.size(), 33u);
    // O, S, X, X give 2, 1, 0, 0 after the leading 1. Absent ports keep their place in the reply,
    // whose size is 1 + 2 * 16 = 33.
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 5), (Bytes{1, 2, 1, 0, 0}));
    EXPECT_EQ(card.port(2), nullptr);
    EXPECT_EQ(card.port(1)->channel(), 10);
}

TEST_F(CardFixture, StatusChangesAreQueuedAndSignalled) {
    open();
    EXPECT_EQ(ask({7, 0}), Bytes{8}) << "nothing queued: the port count";
    EXPECT_EQ(ask({18, 2}), Bytes{0}); // port 2 off-hook
    // Port 2 changes twice but is queued once: the fetches below give 2, then 5, then 8 for an
    // empty queue.
    EXPECT_EQ(ask({19, 2}), Bytes{0}); // and on-hook again before the engine asks
    card.fxs(5)->lift();
    // The lift happens at the set and not through a request, so the status is refreshed before the
    // queue is checked.
    card.refresh_status();
    EXPECT_GE(events(), 1u);
    EXPECT_EQ(ask({7, 0}), Bytes{2});
    EXPECT_GE(events(), 1u) << "signalled again while ports are queued";
    EXPECT_EQ(ask({7, 0}), Bytes{5});
    EXPECT_EQ(ask({33, 5}), Bytes{1});
    EXPECT_EQ(events(), 0u);
    EXPECT_EQ(ask({7, 0}), Bytes{8});
    EXPECT_EQ(ask({8, 0}), Bytes{0});
}

TEST_F(CardFixture, QueuedPortsAreSignalledAgainUntilFetched) {
    open();
    ask({18, 1});
    EXPECT_EQ(events(), 1u);
    // The read above reset the eventfd, so the next signal is a repeat. It must come on frame
    // kResignalFrames and not one earlier; fetching the port ends the repeats.
    tick(Card::kResignalFrames - 1);
    EXPECT_EQ(events(), 0u);
    tick(1);
    EXPECT_EQ(events(), 1u) << "the change was not fetched yet";
    EXPECT_EQ(ask({7, 0}), Bytes{1});
    tick(3 * Card::kResignalFrames);
    EXPECT_EQ(events(), 0u);
}

TEST_F(CardFixture, FxoStatusBits) {
    open();
    EXPECT_EQ(ask({17, 0}), Bytes{0});
    card.fxo(0)->ring(CallerIdKind::None, {});
    card.refresh_status();
    EXPECT_EQ(ask({17, 0}), Bytes{0x04});
    // This 0 is port 0; an empty queue would answer 8.
    EXPECT_EQ(ask({7, 0}), Bytes{0});
    ask({18, 0});
    EXPECT_EQ(ask({17, 0}), Bytes{0x01});
    // Codes 1, 2, 16 and 11 are dialled as 1, 2, comma and #. During dialling, bit 0x10 joins the
    // off-hook bit 0x01, giving 0x11.
    ask({6, 0, 1, 2, 16, 11, 20});
    EXPECT_EQ(ask({17, 0}), Bytes{0x11});
    tick(3 * 16 + 100);
    EXPECT_EQ(ask({17, 0}), Bytes{0x01});
    EXPECT_TRUE(log.has("dialled 1 12,#")) << "code 20 is skipped";
}

TEST_F(CardFixture, CountryCodeSelectsTheNetworkTones) {
    // This country byte replaces the country given to the constructor.
    ASSERT_EQ(ask({2, static_cast<uint8_t>(*find_country("FRANCE") + 2), 0, 0, 0, 0}).size(), 17u);
    card.fxo(2)->ring(CallerIdKind::None, {});
    ask({18, 2});
    // The far end leaves an answered line, after which the network plays its busy tone. An empty
    // string means success.
    ASSERT_EQ(card.fxo(2)->hang_up(), "");
    std::vector<uint8_t> frame(8 * kFrameSamples);
    std::vector<int16_t> port2;
    for (int i = 0; i < 40; ++i) {
        card.tick(frame);
        // Frames are interleaved: sample k of column c lies at c + k * 8.
        for (size_t k = 0; k < kFrameSamples; ++k)
            port2.push_back(ulaw_to_linear(frame[read_column(8, 2) + k * 8]));
    }
    EXPECT_GT(tone_share(std::span(port2).subspan(0, 3200), 440), 0.9) << "the French busy tone";
}

TEST_F(CardFixture, LampsAndCallerIdSignal) {
    EXPECT_EQ(ask({3, 4}), Bytes{0});
    EXPECT_TRUE(card.lamp(4));
    EXPECT_TRUE(log.has("lamp 5 on"));
    EXPECT_EQ(ask({4, 4}), Bytes{0});
    EXPECT_TRUE(log.has("lamp 5 off"));
    EXPECT_EQ(ask({54, 4}), Bytes{0});
    EXPECT_EQ(ask({55, 4}), Bytes{0});
}

TEST_F(CardFixture, GainsAreKeptAsWritten) {
    // FXO: flags bit 3 path A switch, bit 7 path B switch; whole and tenths bytes.
    EXPECT_EQ(ask({53, 0}), (Bytes{0, 0, 0, 0, 0}));
    // Requests 50 and 52 set the switch and value of path A, 49 and 51 those of path B. Request 53
    // returns the flags, A's two bytes, then B's; 0x88 is bit 3 plus bit 7.
    ask({50, 0, 1});
    ask({52, 0, 0x13, 0x05});
    ask({49, 0, 1});
    ask({51, 0, 0x02, 0x15});
    EXPECT_EQ(ask({53, 0}), (Bytes{0x88, 0x13, 0x05, 0x02, 0x15}));
    ask({50, 0, 0});
    EXPECT_EQ(ask({53, 0})[0], 0x80);
    // FXS: bit 5 path A, bit 4 path B; 16-bit values, level 66 at start.
    const Bytes fxs = ask({53, 4});
    EXPECT_EQ(fxs, (Bytes{0, 0x2E, 0x70, 0x2E, 0x70}));
    // 0x2E70 is 11888, and 11888 / 180 gives 66 in integer division.
    EXPECT_EQ((fxs[1] << 8 | fxs[2]) / 180, 66);
    ask({50, 4, 1});
    ask({49, 4, 1});
    ask({52, 4, 0x1F, 0x40});
    // Bits 5 and 4 make 0x30. Path B keeps its start value, as only path A was written.
    EXPECT_EQ(ask({53, 4}), (Bytes{0x30, 0x1F, 0x40, 0x2E, 0x70}));
}

TEST_F(CardFixture, RegistersIndirectAndAuxiliary) {
    EXPECT_EQ(ask({83, 4, 64}), Bytes{1}) << "line feed forward active at start";
    EXPECT_EQ(ask({84, 4, 10, 0x5A}), Bytes{0x5A});
    EXPECT_EQ(ask({83, 4, 10}), Bytes{0x5A});
    // Register 10 merely stores its byte, but writing 4 to register 64 makes the set ring.
    EXPECT_EQ(ask({84, 4, 64, 4}), Bytes{4});
    EXPECT_TRUE(card.fxs(4)->ringing());
    EXPECT_TRUE(log.has("ringing 5"));
    EXPECT_EQ(ask({86, 1, 7}), (Bytes{0, 0, 0}));
    // Two bytes are written and three come back, with a zero between them.
    EXPECT_EQ(ask({87, 1, 7, 0x12, 0x34}), (Bytes{0x12, 0, 0x34}));
    EXPECT_EQ(ask({86, 1, 7}), (Bytes{0x12, 0, 0x34}));
    EXPECT_EQ(ask({81, 9, 0}), Bytes{0});
    // The card has no port 9, so this byte does not select a port here.
    EXPECT_EQ(ask({82, 9, 0x77}), Bytes{0x77});
    EXPECT_EQ(ask({81, 9, 0}), Bytes{0x77});
}

TEST_F(CardFixture, MalformedRequestsGetOneZeroByte) {
    EXPECT_EQ(ask({}), Bytes{0});
    EXPECT_EQ(ask({17}), Bytes{0});
    EXPECT_EQ(ask({17, 40}), Bytes{0});
    // The gain request keeps its five-byte reply even for a port out of range.
    EXPECT_EQ(ask({53, 40}), Bytes(5, 0));
    EXPECT_EQ(ask({99, 1}), Bytes{0});
    EXPECT_EQ(ask({84, 1}), Bytes{0});
}

TEST_F(CardFixture, DetachPutsFxoOnHookAndForgetsTheQueue) {
    open();
    ask({18, 1});
    card.detach();
    EXPECT_EQ(ask({17, 1}), Bytes{0});
    // 8 means empty: the change of port 1 queued above is gone.
    EXPECT_EQ(ask({7, 0}), Bytes{8});
}

TEST(CardLayout, ColumnsOfBothCardSizes) {
    for (size_t p = 0; p < 8; ++p) {
        EXPECT_EQ(read_column(8, p), p);
        // On the 8-port card the write side swaps the halves: port 0 goes to column 4, port 5 to
        // column 1.
        EXPECT_EQ(write_column(8, p), p < 4 ? p + 4 : p - 4);
    }
    for (size_t p = 0; p < 16; ++p) {
        // On the 16-port card the read side is shifted instead: port 0 is in column 4, port 13 in
        // (13 + 4) % 16 = 1.
        EXPECT_EQ(read_column(16, p), (p + 4) % 16);
        EXPECT_EQ(write_column(16, p), p);
    }
}

// A port's audio appears only in its read column: the DTMF caller ID of an
// FXO line plays at once.
void check_read_layout(const std::string& letters, size_t port) {
    EventLog log;
    Card card(letters, 1, log, *find_country("USA"));
    // The port's letter must be O, since the ring goes through its FXO model.
    card.fxo(port)->ring(CallerIdKind::Dtmf, {"5", "", "01010101"});
    const size_t n = card.ports();
    std::vector<uint8_t> frame(n * kFrameSamples);
    card.tick(frame);
    for (size_t c = 0; c < n; ++c) {
        bool sound = false;
        // 0xFF is mu-law silence, so any other byte counts as sound. The check covers all columns,
        // so audio leaking into a second one fails as well.
        for (size_t k = 0; k < kFrameSamples; ++k)
            sound = sound || frame[c + k * n] != 0xFF;
        EXPECT_EQ(sound, c == read_column(n, port)) << letters << " port " << port << " column " << c;
    }
}

TEST(CardLayout, ReadLayoutOfTheFrames) {
    check_read_layout("OOOOOOOO", 1);
    check_read_layout("OOOOOOOO", 6);
    check_read_layout("OOOOOOOOOOOOOOOO", 0);
    check_read_layout("OOOOOOOOOOOOOOOO", 13);
}

// What the engine writes into a port's write column is what that port's set hears.
void check_write_layout(const std::string& letters, size_t port) {
    EventLog log;
    Card card(letters, 1, log, 0);
    const size_t n = card.ports();
    card.fxs(port)->lift();
    const std::string path = testing::TempDir() + "/layout.wav";
    // Records what the set hears until listen("") ends it, which must come before load_speech
    // reads the file.
    ASSERT_EQ(card.port(port)->listen(path), "");
    std::vector<uint8_t> in(n * kFrameSamples, 0xFF);
    for (size_t k = 0; k < kFrameSamples; ++k)
        in[write_column(n, port) + k * n] = 0x90;
    for (size_t c = 0; c < n; ++c)
        if (c != write_column(n, port))
            in[c] = 0x10; // a loud sample in every other column
    std::vector<uint8_t> out(n * kFrameSamples);
    card.receive_frame(in);
    card.receive_frame(std::vector<uint8_t>(7, 0)); // wrong length: skipped
    // One tick yields one frame of heard audio, hence the size of kFrameSamples checked below.
    card.tick(out);
    card.port(port)->listen("");
    std::string error;
    const auto heard = load_speech(path, error);
    ASSERT_TRUE(heard) << error;
    ASSERT_EQ(heard->size(), kFrameSamples);
    for (int16_t s : *heard)
        EXPECT_NEAR(s, ulaw_to_linear(0x90), 1) << letters << " port " << port;
}

// Frames the engine sends ahead wait in order; beyond the queue's length the
// oldest give way, and a tick without a frame hears silence.
TEST(CardAudio, QueuedEngineFramesKeepTheNewest) {
    EventLog log;
    Card card("SSSSSSSS", 1, log, 0);
    const size_t n = card.ports();
    card.fxs(0)->lift();
    const std::string path = testing::TempDir() + "/queue.wav";
    ASSERT_EQ(card.port(0)->listen(path), "");
    const size_t sent = Card::kMaxQueuedFrames + 2;
    const std::vector<uint8_t> codes = {0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0};
    // Ties the six codes to a queue length of 4; a different kMaxQueuedFrames needs a different
    // list.
    ASSERT_EQ(codes.size(), sent);
    // All frames are sent before the first tick, so the queue overflows.
    for (uint8_t code : codes)
        card.receive_frame(std::vector<uint8_t>(n * kFrameSamples, code));
    std::vector<uint8_t> out(n * kFrameSamples);
    for (size_t t = 0; t < sent; ++t)
        card.tick(out);
    card.port(0)->listen("");
    std::string error;
    const auto heard = load_speech(path, error);
    ASSERT_TRUE(heard) << error;
    ASSERT_EQ(heard->size(), sent * kFrameSamples);
    for (size_t t = 0; t < sent; ++t) {
        // 0x90 and 0xA0 were pushed out: ticks 0 to 3 hear 0xB0 to 0xE0, and ticks 4 and 5 hear
        // silence.
        const int16_t want = t < Card::kMaxQueuedFrames ? ulaw_to_linear(codes[t + 2]) : 0;
        EXPECT_NEAR((*heard)[t * kFrameSamples], want, 1) << "tick " << t;
    }
}

TEST(CardLayout, WriteLayoutOfTheFrames) {
    check_write_layout("SSSSSSSS", 0);
    check_write_layout("SSSSSSSS", 5);
    check_write_layout("SSSSSSSSSSSSSSSS", 3);
    check_write_layout("SSSSSSSSSSSSSSSS", 14);
}

} // namespace

// A port model of another program: it records what the card hands it.
struct RecordingPort final : CardPort {
    // Bit 0x01 is off-hook, as in the simulator's FXO status; 0x40 is set in both states.
    uint8_t status() const override { return off_hook ? 0x41 : 0x40; }
    // A constant non-zero level, so that this port's column differs from a silent one.
    void tick(const Frame&, Frame& to_port) override { to_port.fill(100); }
    void engine_detached() override {}
    void set_network(const Network&) override {}
    // Receives key characters: the card has already turned codes 1 and 11 into "1#".
    void dial(std::string_view keys) override { dialled += keys; }
    void set_hook(bool off) override { off_hook = off; }
    std::vector<uint8_t> take_caller_id() override { return {1, '5', 0, 'A', 0}; }
    bool off_hook = false;
    std::string dialled;
};

TEST(Card, PortsOfAnotherModelTakeTheDriverRequestsAndTheCardAnnouncesItsCapabilities) {
    EventLog log;
    std::vector<PortSlot> slots(8);
    auto port = std::make_unique<RecordingPort>();
    // Taken before the port moves into the card, which then owns it; valid as long as the card
    // keeps the port.
    RecordingPort* line = port.get();
    slots[0] = {PortType::Fxo, std::move(port)};
    Card card(std::move(slots), 1, log, uint8_t{kCapEarlyCallerId | kCapFarEndCleared});
    const Bytes info = card.handle_request(Bytes{2, static_cast<uint8_t>(kUsaCode), 0, 0, 0, 0}, -1);
    // Only slot 0 is filled, so the other seven types are 0. The capabilities add an 18th byte,
    // 0x03 for both flags.
    EXPECT_EQ(info, (Bytes{1, 2, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0x03}));
    EXPECT_EQ(card.port(0), nullptr); // not one of the simulator's models
    EXPECT_EQ(card.handle_request(Bytes{20, 0}, -1), (Bytes{1, '5', 0, 'A', 0}));
    EXPECT_EQ(card.handle_request(Bytes{20, 1}, -1), Bytes{0}); // absent port: nothing pending
    card.handle_request(Bytes{18, 0}, -1);
    EXPECT_EQ(card.handle_request(Bytes{17, 0}, -1), Bytes{0x41});
    card.handle_request(Bytes{6, 0, 1, 11}, -1);
    EXPECT_EQ(line->dialled, "1#");
    std::vector<uint8_t> frame(8 * kFrameSamples);
    card.tick(frame);
    EXPECT_NE(frame[read_column(8, 0)], frame[read_column(8, 1)]); // the model's audio reaches its column
}

TEST_F(CardFixture, SimulatorCardAnnouncesNoCapabilitiesAndHasNoEarlyCallerId) {
    // open() also checks the 17-byte reply, which has no capability byte.
    open();
    card.fxo(0)->ring(CallerIdKind::Fsk, {"5551234", "A", "01010101"});
    // A lone 0 means nothing is pending, although the ring carries caller ID.
    EXPECT_EQ(ask({20, 0}), Bytes{0});
}
