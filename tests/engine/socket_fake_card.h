// SPDX-License-Identifier: Apache-2.0
// A fake card that serves the real device socket (docs/device-protocol.md)
// from a thread of the test process: it accepts the engine's control and
// audio connections, answers each request through a FakeCard (so tests script
// it the same way) and carries audio both ways. A FakeCard answer of -1 with
// ETIMEDOUT sends no reply (the engine times out); with ECONNRESET the
// control connection is closed.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "fake_card.h"

namespace lc::test {

// A temporary device directory with both class folders; removed on destruction.
class DeviceDir {
  public:
    DeviceDir(bool withClassFolders = true);
    ~DeviceDir();
    const std::string& path() const { return path_; }
    // Socket path of a card: folder of its class (8 or 16 ports) / name.
    std::string cardPath(unsigned ports, const std::string& name) const;

  private:
    std::string path_;
};

class SocketFakeCard {
  public:
    SocketFakeCard(const std::string& socketPath, std::shared_ptr<FakeCard> card);
    ~SocketFakeCard();
    SocketFakeCard(const SocketFakeCard&) = delete;
    SocketFakeCard& operator=(const SocketFakeCard&) = delete;

    // The status eventfd the engine passed with command 2 (-1 before).
    bool connected() const { return connected_.load(); }
    FakeCard& card() { return *card_; }

  private:
    void serve();
    std::string path_;
    std::shared_ptr<FakeCard> card_;
    int listen_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<bool> connected_{false};
    std::thread thread_;
};

} // namespace lc::test
