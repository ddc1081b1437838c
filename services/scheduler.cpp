#include "scheduler.h"

#include <cstdio>

namespace ivr {

std::string EventTimeString(const LocalTime& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d%02d%02d", t.month % 100, t.day % 100, t.hour % 100,
                  t.minute % 100, t.second % 100);
    return text;
}

} // namespace ivr
