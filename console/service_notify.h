// SPDX-License-Identifier: Apache-2.0
// The service manager's notification protocol (libsystemd's sd_notify):
// readiness, a status line and the watchdog. Without $NOTIFY_SOCKET every
// call does nothing, so the same host runs by hand and as a service.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "thread_safety.h"

namespace ivr {

// Main loop thread only.
class ServiceNotifier {
  public:
    // READY=1 with the status line.
    void Ready(const std::string& status);
    // STATUS=...; sent only when it differs from the last one.
    void Status(const std::string& status);
    void Stopping();
    // RELOADING=1 (with the monotonic time the manager asks for); Ready ends it.
    void Reloading();

  private:
    std::string status_;
};

// Pings the watchdog (WATCHDOG=1) at half the period the service manager
// asks for ($WATCHDOG_USEC), from a thread of its own, and only while
// `healthy` holds: a stalled engine stops the pings and the manager restarts
// the program. Without a watchdog no thread is started.
class Watchdog {
  public:
    // `healthy` is called on the watchdog thread once per period.
    explicit Watchdog(std::function<bool()> healthy);
    // Stops and joins the thread.
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

  private:
    void Loop(std::chrono::microseconds period);

    std::function<bool()> healthy_;
    lc::Mutex mutex_;
    std::condition_variable_any wake_;
    bool stop_ LC_GUARDED_BY(mutex_) = false;
    std::thread thread_;
};

// A health check for Watchdog: true when `counter` moved since the previous
// call (the engine's tick count), or when `waiting` says there is no engine
// to watch yet (the host is still trying to open the cards).
class AdvanceCheck {
  public:
    AdvanceCheck(std::function<uint64_t()> counter, std::function<bool()> waiting)
        : counter_(std::move(counter)), waiting_(std::move(waiting)) {}
    bool operator()();

  private:
    std::function<uint64_t()> counter_;
    std::function<bool()> waiting_;
    uint64_t last_ = 0;
    bool seen_ = false;
};

} // namespace ivr
