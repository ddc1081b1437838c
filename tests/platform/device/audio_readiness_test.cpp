// SPDX-License-Identifier: Apache-2.0
// The cards' audio readiness set over real SOCK_SEQPACKET connections: only
// cards with a message waiting are read, cards without a descriptor always
// are, and a card's new connection after a reconnect is watched again.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "audio_readiness.h"

namespace lc::platform {
namespace {

// A card whose audio descriptor is one end of a socket pair (or none).
class PairCard final : public CardDevice {
  public:
    explicit PairCard(bool withFd) {
        if (withFd)
            ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds_.data());
    }
    ~PairCard() override {
        for (int fd : fds_)
            if (fd >= 0)
                ::close(fd);
    }
    unsigned portCount() const override { return 8; }
    int control(std::span<const uint8_t>, std::span<uint8_t>, int, int& error) override {
        error = ENOSYS;
        return -1;
    }
    int readAudio(std::span<uint8_t> buffer) override {
        return static_cast<int>(::recv(fds_[0], buffer.data(), buffer.size(), MSG_DONTWAIT));
    }
    int writeAudio(std::span<const uint8_t>) override { return -1; }
    int audioFd() const override { return fds_[0]; }

    // The driver's side sends one frame.
    void driverSends() {
        const uint8_t frame[8] = {};
        ASSERT_EQ(::send(fds_[1], frame, sizeof frame, 0), 8);
    }
    // A new connection behind the same descriptor number, as a reconnect makes it.
    void reconnectDriver() {
        std::array<int, 2> fresh{};
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fresh.data()), 0);
        ::dup3(fresh[0], fds_[0], O_CLOEXEC);
        ::close(fresh[0]);
        ::close(fds_[1]);
        fds_[1] = fresh[1];
    }

  private:
    std::array<int, 2> fds_{-1, -1};
};

std::vector<int> Ready(AudioReadiness& readiness, size_t cards) {
    std::vector<uint8_t> ready(cards, 9);
    readiness.collect(ready);
    return {ready.begin(), ready.end()};
}

TEST(AudioReadiness, OnlyCardsWithAFrameOrWithoutADescriptorAreRead) {
    std::vector<std::unique_ptr<CardDevice>> cards;
    cards.push_back(std::make_unique<PairCard>(true));
    cards.push_back(std::make_unique<PairCard>(false));
    cards.push_back(std::make_unique<PairCard>(true));
    auto& first = static_cast<PairCard&>(*cards[0]);
    auto& third = static_cast<PairCard&>(*cards[2]);
    AudioReadiness readiness;
    readiness.watch(cards);
    EXPECT_EQ(Ready(readiness, 3), (std::vector<int>{0, 1, 0}));
    third.driverSends();
    EXPECT_EQ(Ready(readiness, 3), (std::vector<int>{0, 1, 1}));
    third.driverSends(); // two waiting: ready until both are read
    uint8_t buffer[16];
    ASSERT_EQ(third.readAudio(buffer), 8);
    EXPECT_EQ(Ready(readiness, 3), (std::vector<int>{0, 1, 1}));
    ASSERT_EQ(third.readAudio(buffer), 8);
    first.driverSends();
    EXPECT_EQ(Ready(readiness, 3), (std::vector<int>{1, 1, 0}));
}

TEST(AudioReadiness, ANewConnectionIsWatchedAfterRearm) {
    std::vector<std::unique_ptr<CardDevice>> cards;
    cards.push_back(std::make_unique<PairCard>(true));
    auto& card = static_cast<PairCard&>(*cards[0]);
    AudioReadiness readiness;
    readiness.watch(cards);
    card.reconnectDriver();
    readiness.rearm(0, card.audioFd());
    card.driverSends();
    EXPECT_EQ(Ready(readiness, 1), (std::vector<int>{1}));
}

TEST(AudioReadiness, NothingWatchedReadsEveryCard) {
    AudioReadiness readiness;
    EXPECT_EQ(Ready(readiness, 2), (std::vector<int>{1, 1}));
}

} // namespace
} // namespace lc::platform
