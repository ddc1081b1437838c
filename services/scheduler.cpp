// SPDX-License-Identifier: Apache-2.0
#include "scheduler.h"

#include <chrono>
#include <cstdio>

namespace ivr {

int64_t Clock::UtcMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int64_t Clock::Stamp() {
    const LocalTime t = Now();
    return ((((int64_t{t.month} * 100 + t.day) * 100 + t.hour) * 100 + t.minute) * 100) + t.second;
}

LocalTime Clock::LocalAt(int64_t stamp) {
    LocalTime t{};
    t.second = static_cast<int>(stamp % 100);
    t.minute = static_cast<int>(stamp / 100 % 100);
    t.hour = static_cast<int>(stamp / 10000 % 100);
    t.day = static_cast<int>(stamp / 1000000 % 100);
    t.month = static_cast<int>(stamp / 100000000);
    return t;
}

void FormatEventTime(const LocalTime& t, char (&out)[16]) {
    std::snprintf(out, sizeof out, "%02d%02d%02d%02d%02d", t.month % 100, t.day % 100, t.hour % 100,
                  t.minute % 100, t.second % 100);
}

} // namespace ivr
