// SPDX-License-Identifier: Apache-2.0
#include "periodic_timer.h"

#include <time.h>

#include <cerrno>

#include "thread_priority.h"

namespace lc::platform {

namespace {

constexpr long long kNsPerSecond = 1'000'000'000;

long long ToNs(const timespec& t) {
    return t.tv_sec * kNsPerSecond + t.tv_nsec;
}

timespec FromNs(long long ns) {
    return timespec{static_cast<time_t>(ns / kNsPerSecond), static_cast<long>(ns % kNsPerSecond)};
}

} // namespace

long long MissedPeriods(long long lateNs, long long periodNs) {
    return lateNs <= 0 ? 0 : lateNs / periodNs + 1;
}

void PeriodicTimer::start(std::chrono::nanoseconds period, std::function<void()> callback) {
    stop();
    callback_ = std::move(callback);
    stop_.store(false);
    thread_ = std::thread([this, period] { run(period); });
}

void PeriodicTimer::stop() {
    if (!thread_.joinable())
        return;
    stop_.store(true);
    thread_.join();
}

void PeriodicTimer::run(std::chrono::nanoseconds period) {
    realtime_.store(RequestRealtimeScheduling());

    const long long periodNs = period.count();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long next = ToNs(now) + periodNs;
    while (!stop_.load()) {
        timespec deadline = FromNs(next);
        int rc;
        do {
            rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
        } while (rc == EINTR && !stop_.load());
        if (stop_.load())
            break;
        callback_();
        clock_gettime(CLOCK_MONOTONIC, &now);
        next += periodNs;
        next += MissedPeriods(ToNs(now) - next, periodNs) * periodNs;
    }
}

} // namespace lc::platform
