// SPDX-License-Identifier: Apache-2.0
// Real-time scheduling for the engine's time-critical threads: SCHED_FIFO
// when the system grants it (root, or a raised RLIMIT_RTPRIO), otherwise the
// thread keeps normal scheduling. Called by the thread itself.
#pragma once

namespace lc::platform {

// Returns true when the calling thread now runs SCHED_FIFO.
bool RequestRealtimeScheduling();

} // namespace lc::platform
