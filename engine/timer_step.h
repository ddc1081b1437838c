// SPDX-License-Identifier: Apache-2.0
// The timer thread's work of one 50 ms step: for every slot the first line
// state report, the port lamp, ringing, dialling, deferred hook commands, the
// FXS flash window, the hang-up detector re-arm and the mode 2 caller-ID
// time-out. Holds the command mutex per channel; raises events after
// releasing it. Timer thread (or a test) only.
#pragma once

#include "engine_core.h"

namespace lc::engine {

void RunTimerStep(TelephonyCore& core);

// Counts a 50 ms countdown down by one: true when it reaches 1 (or was 1),
// and then it is left at 0. A countdown of 0 does not run.
template <class T> bool CountDown(T& countdown) {
    if (countdown == 0)
        return false;
    if (--countdown > 1)
        return false;
    countdown = 0;
    return true;
}

} // namespace lc::engine
