// SPDX-License-Identifier: Apache-2.0
// The local time of the caller-ID stamps (EVT_CALLER_ID), taken on the tick
// without the C library's time-zone lock, which localtime_r takes and the
// call-log writer holds while it formats its own times: the offset of local
// time from UTC is read off the tick (RefreshLocalTimeOffset, the timer
// thread once a second and open) and the stamp is UTC plus that offset in
// plain calendar arithmetic. A change of the offset (daylight saving time)
// reaches the stamps within a second.
#pragma once

namespace lc::engine {

// Writes "MMDDhhmm" and a NUL into out (local time).
using LocalTimeFunction = void (*)(char out[9]);
// Any thread; lock-free.
void LocalTimeNow(char out[9]);
// Takes the local time's offset from UTC now (localtime_r: the time-zone
// lock). Any thread but the tick.
void RefreshLocalTimeOffset();

} // namespace lc::engine
