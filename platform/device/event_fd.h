// SPDX-License-Identifier: Apache-2.0
// eventfd wrapper: a card's status event and the engine's own wake-ups.
// signal() and reset() are non-blocking and may be called from any thread.
#pragma once

#include <span>

namespace lc::platform {

class EventFd {
  public:
    EventFd(); // non-blocking, close-on-exec; fd() is -1 if creation failed
    ~EventFd();
    EventFd(const EventFd&) = delete;
    EventFd& operator=(const EventFd&) = delete;

    int fd() const { return fd_; }
    void signal() const;
    void reset() const; // reads (and so clears) the counter

  private:
    int fd_;
};

// Waits until at least one of fds is readable (timeoutMs < 0: no time-out)
// and sets ready[i] for each readable one (ready.size() == fds.size()).
// Returns how many are readable, 0 on time-out, -1 on a failed wait.
int WaitReadable(std::span<const int> fds, int timeoutMs, std::span<bool> ready);
// As WaitReadable for `readable`, and watches `hangups` for a hang-up only
// (POLLHUP or POLLERR; data waiting on them does not count): ready holds the
// readable flags first, then one per hang-up descriptor.
int WaitReadableOrHangup(std::span<const int> readable, std::span<const int> hangups, int timeoutMs,
                         std::span<bool> ready);

} // namespace lc::platform
