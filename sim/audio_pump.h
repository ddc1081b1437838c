// audio_pump.h: the card clock. Every 10 ms (CLOCK_MONOTONIC absolute
// deadlines) it takes the frames the engine sent back, steps every card's
// ports and sends each card's frame on its audio connection without blocking:
// a full send buffer drops the frame. A late wake-up skips the missed
// deadlines instead of catching up.
//
// Threads: start() runs its own thread; it takes the simulator's lock for
// each tick. stop() joins it.
#ifndef SIM_AUDIO_PUMP_H
#define SIM_AUDIO_PUMP_H

#include "simulator.h"

#include <atomic>
#include <thread>

namespace sim {

// One tick of all cards: receive, step, send. Called with the lock held.
void pump_once(Simulator& sim);

class AudioPump {
  public:
    static constexpr long kPeriodNs = 10'000'000;

    explicit AudioPump(Simulator& sim) : sim_(sim) {}
    ~AudioPump() { stop(); }
    AudioPump(const AudioPump&) = delete;
    AudioPump& operator=(const AudioPump&) = delete;

    void start();
    void stop();

  private:
    void run();
    Simulator& sim_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

} // namespace sim

#endif
