// SPDX-License-Identifier: Apache-2.0
// The console's open-file limit (see file_limit.h).
#include "file_limit.h"

#include <sys/resource.h>

#include <algorithm>

namespace ivr {

// Raises the process's soft descriptor limit where the hard limit allows it and words a warning
// when the result is still short. The plan is plain arithmetic; RaiseOpenFileLimit reads the
// limits, applies the plan and returns its text.
OpenFilePlan PlanOpenFileLimit(uint64_t soft, uint64_t hard) {
    OpenFilePlan plan;
    // The outer max keeps a limit from being lowered: soft 1024 with hard 2048 gives 2048, while
    // soft 8192 stays 8192.
    plan.soft = std::max(soft, std::min(hard, kOpenFilesWanted));
    if (plan.soft < kOpenFilesNeeded)
        plan.warning = "the open-file limit is " + std::to_string(plan.soft) + " (hard limit " +
                       std::to_string(hard) + "); 240 lines need up to " + std::to_string(kOpenFilesNeeded) +
                       ": raise it (LimitNOFILE= in the service unit, ulimit -n)";
    return plan;
}

std::string RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return {};
    auto value = [](rlim_t v) { return v == RLIM_INFINITY ? UINT64_MAX : static_cast<uint64_t>(v); };
    const uint64_t soft = value(limit.rlim_cur), hard = value(limit.rlim_max);
    OpenFilePlan plan = PlanOpenFileLimit(soft, hard);
    if (plan.soft != soft) {
        // Only the soft value changes, so raising it needs no privilege.
        limit.rlim_cur = static_cast<rlim_t>(plan.soft);
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            plan = PlanOpenFileLimit(soft, soft); // it stays where it was
    }
    return plan.warning;
}

} // namespace ivr
