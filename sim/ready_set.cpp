// SPDX-License-Identifier: Apache-2.0
// ready_set.cpp: an epoll set of tagged descriptors.
#include "ready_set.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace sim {

// Keeps an epoll set whose entries carry the caller's tags, and wait() hands back the tags of
// those that are ready.
ReadySet::ReadySet() : epoll_fd_(epoll_create1(EPOLL_CLOEXEC)) {}

ReadySet::~ReadySet() {
    if (epoll_fd_ >= 0)
        close(epoll_fd_);
}

void ReadySet::add(int fd, uint64_t tag) {
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = tag;
    epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &e);
}

void ReadySet::remove(int fd) {
    epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
}

bool ReadySet::wait(int timeout_ms, std::vector<uint64_t>& ready) {
    ready.clear();
    // One call reports at most 64 descriptors. The set is level-triggered, so others still ready
    // show up in the next call.
    std::array<epoll_event, 64> events{};
    int n;
    // A signal is not a failure: the wait simply starts again.
    while ((n = epoll_wait(epoll_fd_, events.data(), static_cast<int>(events.size()), timeout_ms)) < 0)
        if (errno != EINTR)
            return false;
    for (int i = 0; i < n; ++i)
        ready.push_back(events[static_cast<size_t>(i)].data.u64);
    return true;
}

} // namespace sim
