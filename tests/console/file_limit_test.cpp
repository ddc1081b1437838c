// SPDX-License-Identifier: Apache-2.0
// The console's open-file limit at start: raised towards what it wants within
// the hard limit, and a clear warning when a full system would run short.
#include <gtest/gtest.h>

#include "file_limit.h"

namespace ivr {
namespace {

TEST(OpenFileLimit, RaisedWithinTheHardLimitAndWarnedWhenShort) {
    struct Case {
        uint64_t soft, hard, expectedSoft;
        bool warned;
    };
    const Case cases[] = {
        {1024, 524288, kOpenFilesWanted, false}, // systemd's default: raised
        {8192, 524288, 8192, false},             // already more: kept
        {256, 2048, 2048, false},                // up to the hard limit, enough
        {256, 512, 512, true},                   // the hard limit is too low
        {1024, UINT64_MAX, kOpenFilesWanted, false},
    };
    for (const Case& c : cases) {
        const OpenFilePlan plan = PlanOpenFileLimit(c.soft, c.hard);
        EXPECT_EQ(plan.soft, c.expectedSoft) << c.soft << "/" << c.hard;
        EXPECT_EQ(!plan.warning.empty(), c.warned) << c.soft << "/" << c.hard;
    }
    const std::string warning = PlanOpenFileLimit(256, 512).warning;
    EXPECT_NE(warning.find("512"), std::string::npos) << warning;
    EXPECT_NE(warning.find("LimitNOFILE"), std::string::npos) << warning;
}

// This process ends with at least what a full system needs (the test runs
// where the hard limit allows it, as the service's unit makes sure).
TEST(OpenFileLimit, AppliedToThisProcess) {
    const std::string warning = RaiseOpenFileLimit();
    if (!warning.empty())
        GTEST_SKIP() << warning;
    EXPECT_TRUE(RaiseOpenFileLimit().empty());
}

} // namespace
} // namespace ivr
