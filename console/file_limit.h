// SPDX-License-Identifier: Apache-2.0
// The open-file limit a full system needs: a card's two connections, a
// prompt file and a recording per line, the call log, the control socket and
// the console's own descriptors. At start the console raises its soft limit
// towards kOpenFilesWanted (never above the hard limit) and says so clearly
// when it stays below kOpenFilesNeeded.
//
// Threads: the start of main, before any other thread.
#pragma once

#include <cstdint>
#include <string>

namespace ivr {

// Descriptors 256 channels need at most, and what the console asks for (the
// service units set LimitNOFILE to it).
inline constexpr uint64_t kOpenFilesNeeded = 1024;
inline constexpr uint64_t kOpenFilesWanted = 4096;

struct OpenFilePlan {
    uint64_t soft = 0;   // the soft limit to set (the current one when unchanged)
    std::string warning; // empty when the limit is enough
};
// What to do with the current soft and hard limits (RLIM_INFINITY as UINT64_MAX).
OpenFilePlan PlanOpenFileLimit(uint64_t soft, uint64_t hard);

// Applies the plan to this process; returns its warning (empty when enough).
std::string RaiseOpenFileLimit();

} // namespace ivr
