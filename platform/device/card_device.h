// SPDX-License-Identifier: Apache-2.0
// One telephony card as the engine sees it: a control channel for driver
// requests and an audio channel of interleaved mu-law frames.
//
// Threads: control() is called with the engine's driver mutex held (one call
// at a time); readAudio() and writeAudio() are called only by the tick.
// Implementations: SocketCard (the device sockets) and the test fakes.
#pragma once

#include <cstdint>
#include <span>

namespace lc::platform {

// Size of a driver reply buffer in bytes.
inline constexpr std::size_t kReplyBytes = 80;

class CardDevice {
  public:
    virtual ~CardDevice() = default;

    // 8 or 16 ports.
    virtual unsigned portCount() const = 0;

    // Sends one driver request (byte 0 = driver command code) and waits a
    // bounded time for its reply. passFd >= 0 is handed to the driver beside
    // the request (driver command 2: the card's status eventfd). Returns the
    // reply's byte count (1..80, at most reply.size() copied) or -1 with the
    // errno value in error.
    virtual int control(std::span<const uint8_t> request, std::span<uint8_t> reply, int passFd,
                        int& error) = 0;

    // Non-blocking: one audio message into buffer. Returns its length
    // (possibly not the expected one) or -1 when nothing is waiting or the
    // card is gone.
    virtual int readAudio(std::span<uint8_t> buffer) = 0;

    // Non-blocking: one audio message. Returns the bytes sent or -1.
    virtual int writeAudio(std::span<const uint8_t> buffer) = 0;

    // The audio connection's descriptor, polled for a waiting message so the
    // tick reads only cards that have one; -1 when the card cannot tell (it
    // is then read every tick).
    virtual int audioFd() const { return -1; }

    // A descriptor that polls POLLHUP once the driver has closed the card's
    // connections (its process ended), or -1 when the card cannot tell.
    // Polled by the signal thread with no events asked, so replies on it do
    // not wake the poll.
    virtual int hangupFd() const { return -1; }

    // After a hang-up: connects to the card again, keeping the descriptor
    // numbers (readAudio and writeAudio may run meanwhile and then see either
    // connection). Called with the driver mutex held; false while the driver
    // is not back.
    virtual bool reconnect() { return false; }
};

} // namespace lc::platform
