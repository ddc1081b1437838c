// SPDX-License-Identifier: Apache-2.0
#include "service_notify.h"

#include <ctime>

#include <systemd/sd-daemon.h>

namespace ivr {

// Tells the service manager how the program is doing: ServiceNotifier sends state changes and
// remembers the last status text, while Watchdog pings from its own thread as long as its check,
// such as AdvanceCheck, passes.
void ServiceNotifier::Ready(const std::string& status) {
    status_ = status;
    sd_notify(0, ("READY=1\nSTATUS=" + status).c_str());
}

void ServiceNotifier::Status(const std::string& status) {
    if (status == status_)
        return;
    status_ = status;
    sd_notify(0, ("STATUS=" + status).c_str());
}

void ServiceNotifier::Reloading() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 12 s and 345,678,000 ns give 12345678 microseconds.
    const uint64_t usec =
        static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
    sd_notify(0, ("RELOADING=1\nMONOTONIC_USEC=" + std::to_string(usec)).c_str());
}

void ServiceNotifier::Stopping() {
    sd_notify(0, "STOPPING=1");
}

Watchdog::Watchdog(std::function<bool()> healthy) : healthy_(std::move(healthy)) {
    uint64_t usec = 0;
    // The result is 0 without a watchdog and negative on error. A limit of 30 s gives a ping every
    // 15 s.
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0)
        thread_ = std::thread([this, usec] { Loop(std::chrono::microseconds(usec / 2)); });
}

Watchdog::~Watchdog() {
    {
        lc::MutexLock lock(mutex_);
        // Set under the mutex, so Loop cannot miss the wake-up between testing stop_ and going to
        // sleep.
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void Watchdog::Loop(std::chrono::microseconds period) {
    lc::UniqueLock lock(mutex_);
    while (!wake_.wait_for(lock, period, [this]() LC_REQUIRES(mutex_) { return stop_; })) {
        // The check runs unlocked, so it does not block the destructor from setting stop_.
        lock.unlock();
        if (healthy_())
            sd_notify(0, "WATCHDOG=1");
        lock.lock();
    }
}

bool AdvanceCheck::operator()() {
    if (waiting_()) {
        // Forgets the old count, so the first call after a wait passes with nothing to compare;
        // after that, counts of 100 and 100 mean a stall.
        seen_ = false;
        return true;
    }
    const uint64_t now = counter_();
    const bool advanced = !seen_ || now != last_;
    last_ = now;
    seen_ = true;
    return advanced;
}

} // namespace ivr
