// SPDX-License-Identifier: Apache-2.0
// NotifySocket: a stand-in for the service manager's notification socket. A
// datagram socket at a path (for NOTIFY_SOCKET) whose messages ("READY=1",
// "STATUS=...", "WATCHDOG=1", one assignment per line) a reader thread
// appends to a LineLog, one line per assignment.
//
// Threads: the test thread owns the object; the reader only appends.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "line_log.h"

namespace e2e {

class NotifySocket {
  public:
    explicit NotifySocket(std::string path);
    // Stops the reader and removes the socket.
    ~NotifySocket();
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool Bound() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    LineLog& Messages() { return messages_; }

  private:
    std::string path_;
    int fd_ = -1;
    std::atomic<bool> reading_{true};
    LineLog messages_;
    std::thread reader_;
};

} // namespace e2e
