// SPDX-License-Identifier: Apache-2.0
// Periodic timer: a thread that runs a callback at absolute deadlines
// (clock_nanosleep on CLOCK_MONOTONIC). It asks for SCHED_FIFO and runs with
// normal scheduling when that is refused. A late callback skips the deadlines
// it missed instead of running again at once.
//
// Threads: start() and stop() from one controlling thread; the callback runs
// on the timer's own thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace lc::platform {

class PeriodicTimer {
  public:
    PeriodicTimer() = default;
    ~PeriodicTimer() { stop(); }
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    void start(std::chrono::nanoseconds period, std::function<void()> callback);
    // Returns after the thread has run its last callback.
    void stop();
    bool running() const { return thread_.joinable(); }
    // True once the timer thread got real-time scheduling.
    bool realtime() const { return realtime_.load(); }

  private:
    void run(std::chrono::nanoseconds period);
    std::function<void()> callback_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> realtime_{false};
    std::thread thread_;
};

// Whole periods to skip so that `next` (after adding one period) is in the
// future again: next_deadline = next + (missed + 1) * period. Exposed for tests.
long long MissedPeriods(long long lateNs, long long periodNs);

} // namespace lc::platform
