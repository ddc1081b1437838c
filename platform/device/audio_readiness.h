// SPDX-License-Identifier: Apache-2.0
// Which cards have an audio message waiting, asked of the kernel in one
// system call for all of them (an epoll set over the cards' audio
// connections), so the tick reads only the cards that have a frame instead
// of trying a non-blocking read on every card every 3 ms.
//
// Threads: watch() and clear() on the opening thread while the tick does not
// run; rearm() on the signal thread after a card's reconnect (the kernel
// allows it beside a running collect(), and the card's entry is atomic);
// collect() on the tick only.
#pragma once

#include <sys/epoll.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "card_device.h"

namespace lc::platform {

class AudioReadiness {
  public:
    AudioReadiness() = default;
    ~AudioReadiness();
    AudioReadiness(const AudioReadiness&) = delete;
    AudioReadiness& operator=(const AudioReadiness&) = delete;

    // Watches the audio connection of every card that has one (audioFd() >= 0).
    void watch(const std::vector<std::unique_ptr<CardDevice>>& cards);
    void clear();
    // After a reconnect: the new connection behind the card's descriptor.
    void rearm(unsigned card, int fd);

    // Tick: for every card, whether the tick should read it now: a watched card
    // with a message waiting, and every card that is not watched (a card
    // without a descriptor, or all of them when the set cannot be asked).
    // `ready` holds one entry per card given to watch(). Never blocks.
    void collect(std::span<uint8_t> ready);

  private:
    int epoll_ = -1;
    // By card: 1 while its connection is in the set (rearm() on the signal thread).
    std::vector<std::atomic<uint8_t>> watched_;
    std::vector<epoll_event> events_; // collect()'s answers, one per card, sized by watch()
};

} // namespace lc::platform
