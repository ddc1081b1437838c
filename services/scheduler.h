// SPDX-License-Identifier: Apache-2.0
// Window timers and local time, injected so tests drive them by hand.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace ivr {

// Per-channel 50 ms timers whose ticks run on the window thread.
class Scheduler {
  public:
    virtual ~Scheduler() = default;
    // The function each tick calls with the channel number; set once, before
    // any timer starts.
    virtual void SetTickHandler(std::function<void(int channel)> handler) = 0;
    // (Re)starts the channel's 50 ms periodic timer; any thread.
    virtual void StartTimer(int channel) = 0;
    // Stops it (no effect when it does not run); any thread.
    virtual void StopTimer(int channel) = 0;
};

struct LocalTime {
    int month;  // 1-12
    int day;    // 1-31
    int hour;   // 0-23
    int minute; // 0-59
    int second; // 0-60
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual LocalTime Now() = 0; // any thread
    // A raw time stamp, taken without a lock or a time-zone lookup (the
    // engine callback); LocalAt turns it into local time later, on the thread
    // that shows it. By default the stamp packs Now()'s fields. Any thread.
    virtual int64_t Stamp();
    virtual LocalTime LocalAt(int64_t stamp);
    // Milliseconds since 1970 UTC, for the call log; the system clock unless a
    // test clock says otherwise. Any thread.
    virtual int64_t UtcMillis();
};

// "MMDDhhmmss", two digits per field, into `out` without allocating (the
// engine callback).
void FormatEventTime(const LocalTime& t, char (&out)[16]);

} // namespace ivr
