// SPDX-License-Identifier: Apache-2.0
#include "headless_scheduler.h"

#include <algorithm>
#include <vector>

namespace ivr {

namespace {
constexpr auto kPeriod = std::chrono::milliseconds(50);
constexpr auto kMaxSleep = std::chrono::milliseconds(10);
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
        auto sleep = kMaxSleep;
        {
            lc::MutexLock lock(mutex_);
            const auto now = std::chrono::steady_clock::now();
            for (int c = 0; c < kChannels; ++c) {
                if (!due_[c])
                    continue;
                if (*due_[c] <= now) {
                    ticks.push_back(c);
                    // A late tick skips the periods it missed.
                    while (*due_[c] <= now)
                        *due_[c] += kPeriod;
                }
                sleep = std::min(sleep, std::chrono::ceil<std::chrono::milliseconds>(*due_[c] - now));
            }
        }
        for (int c : ticks)
            if (handler_)
                handler_(c);
        if (wait(std::max(sleep, std::chrono::milliseconds(1))))
            return;
    }
}

} // namespace ivr
