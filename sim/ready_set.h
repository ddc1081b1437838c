// SPDX-License-Identifier: Apache-2.0
// ready_set.h: the descriptors a server thread waits on, as one epoll set:
// a wake-up costs one call however many connections there are, and only the
// ready ones are looked at. Each descriptor carries a tag its owner chooses.
//
// Threads: one set belongs to one thread.
#ifndef SIM_READY_SET_H
#define SIM_READY_SET_H

#include <cstdint>
#include <vector>

namespace sim {

class ReadySet {
  public:
    ReadySet();
    ~ReadySet();
    ReadySet(const ReadySet&) = delete;
    ReadySet& operator=(const ReadySet&) = delete;

    // Waits for input (or a hang-up) on fd; a closed descriptor leaves the set by itself.
    void add(int fd, uint64_t tag);
    void remove(int fd);
    // Waits up to timeout_ms (-1: no limit) and puts the tags of the ready
    // descriptors into `ready` (none at the time-out); false when waiting failed.
    bool wait(int timeout_ms, std::vector<uint64_t>& ready);

  private:
    int epoll_fd_;
};

} // namespace sim

#endif
