// SPDX-License-Identifier: Apache-2.0
// Periodic timer: missed deadlines are skipped (the deadline arithmetic),
// the callback runs on its own thread until stop() returns.
#include "periodic_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace lc::platform {
namespace {

TEST(PeriodicTimer, MissedDeadlinesAreSkipped) {
    EXPECT_EQ(MissedPeriods(-5, 3000000), 0);
    EXPECT_EQ(MissedPeriods(0, 3000000), 0);
    EXPECT_EQ(MissedPeriods(1, 3000000), 1);
    EXPECT_EQ(MissedPeriods(2999999, 3000000), 1);
    EXPECT_EQ(MissedPeriods(3000000, 3000000), 2);
    EXPECT_EQ(MissedPeriods(10000000, 3000000), 4);
}

TEST(PeriodicTimer, RunsUntilStopped) {
    PeriodicTimer timer;
    std::atomic<int> calls{0};
    timer.start(std::chrono::milliseconds(3), [&] { ++calls; });
    EXPECT_TRUE(timer.running());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (calls.load() < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    timer.stop();
    EXPECT_FALSE(timer.running());
    const int after = calls.load();
    EXPECT_GE(after, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(calls.load(), after);
}

} // namespace
} // namespace lc::platform
