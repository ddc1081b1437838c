// SPDX-License-Identifier: Apache-2.0
// In-process fake cards for engine tests: a CardDevice that answers driver
// requests like a simple card (scripted by the test) and carries audio frames
// through queues, without sockets or threads. Thread-safe, so tests with the
// engine's threads can use it too.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "card_device.h"
#include "card_source.h"

namespace lc::test {

class FakeCard {
  public:
    // types: one letter per port, 'O' FXO, 'S' FXS, 'X' absent (8 or 16 letters).
    explicit FakeCard(const std::string& types);

    unsigned ports() const { return static_cast<unsigned>(types_.size()); }

    // Driver model.
    uint8_t cardStatus = 1;                          // byte 0 of command 2's reply
    std::vector<uint8_t> secondBytes;                // per port, command 2's second bytes (default 7)
    std::vector<uint8_t> portStatus;                 // per port, the answer to 17 / 33
    std::map<uint8_t, std::vector<uint8_t>> replies; // fixed reply per driver command
    std::map<uint8_t, int> failures;                 // driver command -> errno of a failed call
    // Optional hook that answers a request; returns the reply length, or
    // nullopt to fall back to the model.
    std::function<std::optional<int>(std::span<const uint8_t>, uint8_t*)> script;
    // What CardDevice::reconnect() answers: the driver is back.
    std::atomic<bool> back{true};

    // Capabilities: the byte appended to command 2's reply (none: nullopt),
    // and a port's early caller-ID reply that command 20 answers once (then
    // clearing status bit 6); a port without one answers kind 0.
    void setCapabilities(std::optional<uint8_t> byte);
    void offerCallerId(unsigned port, std::vector<uint8_t> reply);

    // Sets a port's status and queues it as changed (command 7), signalling
    // the card's eventfd like a driver; a command 7 that leaves changes
    // queued signals it again.
    void changeStatus(unsigned port, uint8_t status);
    int eventFd() const;

    // Requests received, in order (byte 0 = driver command).
    std::vector<std::vector<uint8_t>> requests() const;
    std::vector<std::vector<uint8_t>> requestsOf(uint8_t command) const;
    // When each request [command, port, ...] arrived, in order.
    std::vector<std::chrono::steady_clock::time_point> timesOf(uint8_t command, uint8_t port) const;
    void clearRequests();

    // Audio: frames read by the engine are queued per 10 ms in the read layout.
    void queueAudio(std::vector<uint8_t> message);
    // A full message with one frame per port (80 bytes each, port order),
    // laid out in the card's read columns.
    void queueFrames(const std::vector<std::vector<uint8_t>>& framesByPort);
    std::vector<std::vector<uint8_t>> written() const;
    // Frame sent to a port in written message i (write columns).
    std::vector<uint8_t> writtenFrame(std::size_t message, unsigned port) const;
    void clearWritten();

    // CardDevice side.
    int control(std::span<const uint8_t> request, std::span<uint8_t> reply, int passFd, int& error);
    int readAudio(std::span<uint8_t> buffer);
    int writeAudio(std::span<const uint8_t> buffer);

  private:
    int model(std::span<const uint8_t> request, uint8_t* reply);
    std::vector<uint8_t> types_;
    mutable std::mutex mutex_;
    std::vector<std::vector<uint8_t>> requests_;
    std::vector<std::chrono::steady_clock::time_point> requestTimes_; // one per request
    std::deque<uint8_t> changed_;
    std::optional<uint8_t> capabilities_;
    std::map<unsigned, std::vector<uint8_t>> callerIdReplies_;
    std::deque<std::vector<uint8_t>> audioIn_;
    std::vector<std::vector<uint8_t>> audioOut_;
    int eventFd_ = -1; // the engine's, not owned
};

// Card source for TelephonyEngine over fake cards; the engine's CardDevice
// objects forward to FakeCards the test keeps.
class FakeCardSource : public platform::CardSource {
  public:
    std::vector<std::shared_ptr<FakeCard>> cards;
    uint32_t lockResult = 0;
    uint32_t openResult = 0;
    bool locked = false;

    uint32_t lock() override;
    void unlock() override { locked = false; }
    uint32_t openCards(std::size_t maxCards,
                       std::vector<std::unique_ptr<platform::CardDevice>>& out) override;
};

// Read column of a port (8-port: p; 16-port: (p + 4) mod 16) and write column.
unsigned ReadColumn(unsigned ports, unsigned port);
unsigned WriteColumn(unsigned ports, unsigned port);

} // namespace lc::test
