// SPDX-License-Identifier: Apache-2.0
// The headless host's window thread: per-channel 50 ms timers run by a loop
// on the thread that calls RunUntil.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>

#include "channel_texts.h"
#include "scheduler.h"
#include "thread_safety.h"

namespace ivr {

class HeadlessScheduler : public Scheduler {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    void SetTickHandler(std::function<void(int channel)> handler) override;
    void StartTimer(int channel) override;
    void StopTimer(int channel) override;

    // Runs the due ticks until `wait(sleep)` returns true; `wait` sleeps at
    // most `sleep` (until the next line of a 10 ms grid) and says whether to stop.
    void RunUntil(const std::function<bool(std::chrono::milliseconds sleep)>& wait);

  private:
    lc::Mutex mutex_;
    std::array<std::optional<TimePoint>, kChannels> due_ LC_GUARDED_BY(mutex_){};
    std::function<void(int)> handler_; // set before the first timer starts
};

} // namespace ivr
