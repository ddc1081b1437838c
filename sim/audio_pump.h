// SPDX-License-Identifier: Apache-2.0
// audio_pump.h: the card clock. Every 10 ms (CLOCK_MONOTONIC absolute
// deadlines) it takes the frames the engine sent back, steps every card's
// ports and sends each card's frame on its audio connection without blocking:
// a full send buffer drops the frame. A late wake-up skips the missed
// deadlines instead of catching up.
//
// Threads: start() runs its own thread; it takes the rack's lock for
// each tick, and calls the after-tick function with the lock released.
// stop() joins it.
#ifndef SIM_AUDIO_PUMP_H
#define SIM_AUDIO_PUMP_H

#include "card_rack.h"

#include <atomic>
#include <functional>
#include <thread>

namespace sim {

// One tick of all cards: receive, step, send, then the event lines to the
// watchers. Called with the lock held.
void pump_once(CardRack& rack);

class AudioPump {
  public:
    static constexpr long kPeriodNs = 10'000'000;

    explicit AudioPump(CardRack& sim) : rack_(sim) {}
    ~AudioPump() { stop(); }
    AudioPump(const AudioPump&) = delete;
    AudioPump& operator=(const AudioPump&) = delete;

    // Before start(): called after every tick (a program that sends what the
    // ports sent on to a network wakes its sender from here).
    void set_after_tick(std::function<void()> after_tick) { after_tick_ = std::move(after_tick); }
    void start();
    void stop();

  private:
    void run();
    CardRack& rack_;
    std::function<void()> after_tick_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

} // namespace sim

#endif
