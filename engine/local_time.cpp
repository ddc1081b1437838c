// SPDX-License-Identifier: Apache-2.0
#include "local_time.h"

#include <atomic>
#include <chrono>
#include <ctime>

namespace lc::engine {

namespace {

// Local time minus UTC, seconds.
std::atomic<long> gOffsetSeconds{0};

void WriteTwoDigits(char* out, unsigned value) {
    // The tens digit is taken modulo 10, so a value past 99 still writes two digits.
    out[0] = static_cast<char>('0' + value / 10 % 10);
    out[1] = static_cast<char>('0' + value % 10);
}

} // namespace

void RefreshLocalTimeOffset() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // When localtime_r fails, the last offset stays in use.
    if (localtime_r(&now, &local))
        gOffsetSeconds.store(local.tm_gmtoff, std::memory_order_relaxed);
}

void LocalTimeNow(char out[9]) {
    using namespace std::chrono;
    // The offset is added before the date is split off, so it can move the day: 23:30 UTC on 31
    // December plus 3600 s gives 01010030.
    const auto local =
        floor<minutes>(system_clock::now()) + seconds(gOffsetSeconds.load(std::memory_order_relaxed));
    const auto day = floor<days>(local);
    const year_month_day date(day);
    // local counts seconds because the offset does, so it is cut to minutes again.
    const hh_mm_ss time(floor<minutes>(local - day));
    WriteTwoDigits(out, static_cast<unsigned>(date.month()));
    WriteTwoDigits(out + 2, static_cast<unsigned>(date.day()));
    WriteTwoDigits(out + 4, static_cast<unsigned>(time.hours().count()));
    WriteTwoDigits(out + 6, static_cast<unsigned>(time.minutes().count()));
    out[8] = '\0';
}

} // namespace lc::engine
