// SPDX-License-Identifier: Apache-2.0
// A card reached through its device socket (docs/device-protocol.md): two
// SOCK_SEQPACKET connections, `control` for driver requests and `audio` for
// the 10 ms frames.
#pragma once

#include <memory>
#include <string>

#include "card_device.h"

namespace lc::platform {

// How long a driver request waits for its reply.
inline constexpr int kReplyTimeoutMs = 1000;

class SocketCard final : public CardDevice {
  public:
    // Connects both connections and sends their role messages; nullptr when
    // the socket cannot be reached.
    static std::unique_ptr<SocketCard> Open(const std::string& path, unsigned ports);
    ~SocketCard() override;

    unsigned portCount() const override { return ports_; }
    int control(std::span<const uint8_t> request, std::span<uint8_t> reply, int passFd, int& error) override;
    int readAudio(std::span<uint8_t> buffer) override;
    int writeAudio(std::span<const uint8_t> buffer) override;
    int hangupFd() const override { return control_; }
    int audioFd() const override { return audio_; }
    bool reconnect() override;

  private:
    SocketCard(std::string path, int controlFd, int audioFd, unsigned ports);
    std::string path_;
    int control_; // the numbers stay for the card's lifetime; reconnect() swaps what they refer to
    int audio_;
    unsigned ports_;
    bool replyOwed_ = false; // a call gave up before its reply came (callers of control() are serialised)
};

} // namespace lc::platform
