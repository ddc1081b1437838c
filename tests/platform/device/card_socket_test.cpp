// SPDX-License-Identifier: Apache-2.0
// SocketCard against a fake card serving the device socket from a thread:
// role messages, request and reply, the eventfd passed with command 2, a
// card that times out, answers empty, closes, and non-blocking audio.
#include "card_socket.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "event_fd.h"
#include "event_wait.h"
#include "socket_fake_card.h"

namespace lc::platform {
namespace {

class CardSocket : public testing::Test {
  protected:
    CardSocket()
        : fake(std::make_shared<test::FakeCard>("OOOOSSSS")), server(dir.cardPath(8, "card00"), fake) {}
    std::unique_ptr<SocketCard> open() { return SocketCard::Open(dir.cardPath(8, "card00"), 8); }
    test::DeviceDir dir;
    std::shared_ptr<test::FakeCard> fake;
    test::SocketFakeCard server;
};

TEST_F(CardSocket, RequestAndReply) {
    auto card = open();
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(test::WaitFor([&] { return server.connected(); }));
    fake->portStatus[2] = 5;
    const uint8_t request[2] = {17, 2};
    uint8_t reply[80] = {};
    int error = 0;
    EXPECT_EQ(card->control(request, reply, -1, error), 1);
    EXPECT_EQ(reply[0], 5);
    EXPECT_EQ(fake->requests().back(), (std::vector<uint8_t>{17, 2}));
}

TEST_F(CardSocket, EventfdTravelsWithCommandTwo) {
    auto card = open();
    ASSERT_NE(card, nullptr);
    EventFd event;
    const uint8_t request[6] = {2, 71, 0, 0, 0, 0};
    uint8_t reply[80] = {};
    int error = 0;
    EXPECT_EQ(card->control(request, reply, event.fd(), error), 17);
    EXPECT_EQ(reply[0], 1);
    EXPECT_EQ(reply[1], 2);   // port 0 FXO
    EXPECT_EQ(reply[5], 1);   // port 4 FXS
    fake->changeStatus(3, 1); // the card signals its copy of the eventfd
    pollfd p{event.fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 5000), 1);
    event.reset();
    EXPECT_EQ(::poll(&p, 1, 0), 0); // reading reset it
}

TEST_F(CardSocket, SilentCardTimesOutAndItsLateReplyIsDropped) {
    auto card = open();
    ASSERT_NE(card, nullptr);
    std::atomic<int> calls{0};
    fake->script = [&](std::span<const uint8_t> r, uint8_t* reply) -> std::optional<int> {
        if (r[0] != 83)
            return std::nullopt;
        reply[0] = static_cast<uint8_t>(0x40 + calls.load());
        if (calls++ == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kReplyTimeoutMs + 300));
            return 1; // far too late
        }
        return 1;
    };
    const uint8_t request[3] = {83, 1, 9};
    uint8_t reply[80] = {};
    int error = 0;
    EXPECT_EQ(card->control(request, reply, -1, error), -1);
    EXPECT_EQ(error, ETIMEDOUT);
    ASSERT_TRUE(test::WaitFor([&] { return calls.load() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(400)); // let the late reply arrive
    EXPECT_EQ(card->control(request, reply, -1, error), 1);
    EXPECT_EQ(reply[0], 0x41); // this call's own reply
}

TEST_F(CardSocket, EmptyReplyAndClosedConnectionFail) {
    auto card = open();
    ASSERT_NE(card, nullptr);
    fake->replies[53] = {};
    const uint8_t gain[2] = {53, 0};
    uint8_t reply[80] = {};
    int error = 0;
    EXPECT_EQ(card->control(gain, reply, -1, error), -1); // a zero-length message reads as a closed end
    fake->failures[53] = ECONNRESET;                      // the card closes its control connection
    EXPECT_EQ(card->control(gain, reply, -1, error), -1);
    EXPECT_EQ(card->control(gain, reply, -1, error), -1);
    EXPECT_NE(error, 0);
}

TEST_F(CardSocket, ShortReplyGivesItsLength) {
    auto card = open();
    ASSERT_NE(card, nullptr);
    fake->replies[53] = {9, 8};
    const uint8_t gain[2] = {53, 0};
    uint8_t reply[80] = {};
    int error = 0;
    EXPECT_EQ(card->control(gain, reply, -1, error), 2);
}

TEST_F(CardSocket, AudioIsNonBlocking) {
    auto card = open();
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(test::WaitFor([&] { return server.connected(); }));
    std::vector<uint8_t> buffer(16 * 80);
    EXPECT_EQ(card->readAudio(buffer), -1); // nothing waiting: returns at once
    fake->queueAudio(std::vector<uint8_t>(640, 0x55));
    ASSERT_TRUE(test::WaitFor([&] { return card->readAudio(buffer) == 640; }));
    EXPECT_EQ(buffer[639], 0x55);
    fake->queueAudio(std::vector<uint8_t>(700, 0x11)); // a message of another length is still one message
    ASSERT_TRUE(test::WaitFor([&] { return card->readAudio(buffer) == 700; }));
    EXPECT_EQ(card->writeAudio(std::vector<uint8_t>(640, 0x77)), 640);
    ASSERT_TRUE(test::WaitFor([&] { return fake->written().size() == 1; }));
}

TEST(CardSocketAbsent, NoSocketGivesNoCard) {
    test::DeviceDir dir;
    EXPECT_EQ(SocketCard::Open(dir.cardPath(8, "card00"), 8), nullptr);
}

} // namespace
} // namespace lc::platform
