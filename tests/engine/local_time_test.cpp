// SPDX-License-Identifier: Apache-2.0
// The caller-ID stamp's local time, computed from UTC and the offset taken
// off the tick, matches the C library's localtime_r in zones east and west
// of UTC, whole and half hours, and across a day's end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "local_time.h"

namespace {

std::string LibraryStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[48];
    std::snprintf(text, sizeof text, "%02d%02d%02d%02d", local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min);
    return text;
}

class LocalTime : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        saved_ = tz ? tz : "";
        hadTz_ = tz != nullptr;
    }
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        lc::engine::RefreshLocalTimeOffset();
    }

  private:
    std::string saved_;
    bool hadTz_ = false;
};

TEST_P(LocalTime, StampMatchesTheLibrary) {
    setenv("TZ", GetParam(), 1);
    tzset();
    lc::engine::RefreshLocalTimeOffset();
    // A minute may turn between the readings: the stamp lies between them.
    const std::string before = LibraryStamp();
    char stamp[9];
    lc::engine::LocalTimeNow(stamp);
    const std::string after = LibraryStamp();
    EXPECT_TRUE(stamp == before || stamp == after) << stamp << " against " << before << " / " << after;
    EXPECT_EQ(stamp[8], '\0');
}

// POSIX zone strings (no zone files needed): the offset is west of UTC.
INSTANTIATE_TEST_SUITE_P(Zones, LocalTime,
                         ::testing::Values("UTC0", "IST-5:30", "NST+3:30", "LINT-14", "BIT+12", "CET-1",
                                           "PST+8"));

} // namespace
