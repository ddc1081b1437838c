// SPDX-License-Identifier: Apache-2.0
#include "event_fd.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace lc::platform {

EventFd::EventFd() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

EventFd::~EventFd() {
    if (fd_ >= 0)
        ::close(fd_);
}

void EventFd::signal() const {
    uint64_t one = 1;
    ssize_t ignored = ::write(fd_, &one, sizeof one);
    (void)ignored;
}

void EventFd::reset() const {
    uint64_t value;
    ssize_t ignored = ::read(fd_, &value, sizeof value);
    (void)ignored;
}

int WaitReadable(std::span<const int> fds, int timeoutMs, std::span<bool> ready) {
    return WaitReadableOrHangup(fds, {}, timeoutMs, ready);
}

int WaitReadableOrHangup(std::span<const int> readable, std::span<const int> hangups, int timeoutMs,
                         std::span<bool> ready) {
    std::vector<pollfd> polls;
    polls.reserve(readable.size() + hangups.size());
    for (int fd : readable)
        polls.push_back({fd, POLLIN, 0});
    for (int fd : hangups)
        polls.push_back({fd, 0, 0});
    for (;;) {
        int n = ::poll(polls.data(), polls.size(), timeoutMs);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        for (std::size_t i = 0; i < polls.size(); ++i)
            ready[i] = (polls[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
        return n;
    }
}

} // namespace lc::platform
