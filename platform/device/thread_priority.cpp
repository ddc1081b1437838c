// SPDX-License-Identifier: Apache-2.0
#include "thread_priority.h"

#include <pthread.h>
#include <sched.h>

namespace lc::platform {

bool RequestRealtimeScheduling() {
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO) / 2;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

} // namespace lc::platform
