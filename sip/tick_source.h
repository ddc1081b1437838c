// SPDX-License-Identifier: Apache-2.0
// tick_source.h: how an agent on libre's loop hears the card's clock: an
// eventfd the audio pump writes after every 10 ms tick, listened to on the
// loop, and the one packet buffer the agent reuses for every RTP packet it
// then sends.
//
// Threads: open(), take() and the destructor on the SIP thread; the pump
// writes fd() from its own.
#ifndef SIP_TICK_SOURCE_H
#define SIP_TICK_SOURCE_H

#include "re_ref.h"

#include <cstdint>

namespace sipcard {

class TickSource {
  public:
    TickSource() = default;
    ~TickSource() { close(); }
    TickSource(const TickSource&) = delete;
    TickSource& operator=(const TickSource&) = delete;

    // 0, or the error number; `handler` runs on the loop after each tick.
    int open(fd_h* handler, void* arg);
    int fd() const { return fd_; }
    // The ticks since the last call (0: none).
    uint64_t take();
    mbuf* packet() const { return packet_.get(); }
    // Stops listening and closes the eventfd (before libre closes).
    void close();

  private:
    int fd_ = -1;
    ReRef<mbuf> packet_;
};

} // namespace sipcard

#endif
