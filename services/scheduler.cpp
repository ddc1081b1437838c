#include "scheduler.h"

#include <chrono>
#include <cstdio>

namespace ivr {

int64_t Clock::UtcMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string EventTimeString(const LocalTime& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d%02d%02d", t.month % 100, t.day % 100, t.hour % 100,
                  t.minute % 100, t.second % 100);
    return text;
}

} // namespace ivr
