// SPDX-License-Identifier: Apache-2.0
#include "headless_scheduler.h"

#include <vector>

namespace ivr {

namespace {
constexpr auto kPeriod = std::chrono::milliseconds(50);
// The loop wakes on a 10 ms grid and runs every timer due by then, so 240
// channels' timers, each started at its own moment, cost at most 100
// wake-ups a second; a tick runs up to one grid step late, never early, and
// keeps its 50 ms period.
constexpr auto kGrid = std::chrono::milliseconds(10);

// The time from `now` to the next grid line.
std::chrono::milliseconds ToNextGridLine(std::chrono::steady_clock::time_point now) {
    const auto sinceEpoch = now.time_since_epoch();
    const auto next = (sinceEpoch / kGrid + 1) * kGrid;
    return std::chrono::ceil<std::chrono::milliseconds>(next - sinceEpoch);
}
} // namespace

void HeadlessScheduler::SetTickHandler(std::function<void(int channel)> handler) {
    handler_ = std::move(handler);
}

void HeadlessScheduler::StartTimer(int channel) {
    if (channel < 0 || channel >= kChannels)
        return;
    lc::MutexLock lock(mutex_);
    due_[channel] = std::chrono::steady_clock::now() + kPeriod;
}

void HeadlessScheduler::StopTimer(int channel) {
    if (channel < 0 || channel >= kChannels)
        return;
    lc::MutexLock lock(mutex_);
    due_[channel].reset();
}

void HeadlessScheduler::RunUntil(const std::function<bool(std::chrono::milliseconds sleep)>& wait) {
    for (;;) {
        std::vector<int> ticks;
        const auto now = std::chrono::steady_clock::now();
        {
            lc::MutexLock lock(mutex_);
            for (int c = 0; c < kChannels; ++c) {
                if (!due_[c] || *due_[c] > now)
                    continue;
                ticks.push_back(c);
                // A late tick skips the periods it missed.
                while (*due_[c] <= now)
                    *due_[c] += kPeriod;
            }
        }
        for (int c : ticks)
            if (handler_)
                handler_(c);
        if (wait(ToNextGridLine(now)))
            return;
    }
}

} // namespace ivr
