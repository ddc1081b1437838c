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

void FormatEventTime(const LocalTime& t, char (&out)[16]) {
    std::snprintf(out, sizeof out, "%02d%02d%02d%02d%02d", t.month % 100, t.day % 100, t.hour % 100,
                  t.minute % 100, t.second % 100);
}

} // namespace ivr
