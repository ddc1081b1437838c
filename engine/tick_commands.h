// SPDX-License-Identifier: Apache-2.0
// LC_DeviceIoControl commands issued on the tick thread, from inside the
// callback of an event the tick raises (4, 5, 10-13). The tick must not wait
// for the command mutex, which the timer and signal threads hold across
// driver calls, nor for a driver reply. Such a command is checked at once,
// then handed to the signal thread through the posted-request ring and run
// there under the command mutex, in the order issued and after the driver
// requests the tick posted before it; the result code is returned at once.
//
// What runs where is each command's OnTick in command_table.cpp (see also
// linecard.h): 130 and 163 read lock-free fields and 177 copies into the
// channel's audio object under its short lock, so they run at once; 145, 147
// and 209-214 need the driver's reply and are refused with
// LC_ERR_WOULD_WAIT before any buffer check, without effect but for `out`,
// which reads 0 as after a driver call that gave no reply; every other
// channel command is handed over. The dispatcher has checked the buffers of
// those (a short one gives LC_ERR_BAD_BUFFER at once, as a code: nothing on
// this path throws); an input that does not fit the hand-over (a dial string
// over kHandOverInputBytes) or a full ring gives LC_ERR_WOULD_WAIT.
#pragma once

#include "command_table.h"

namespace lc::engine {

// True while the calling thread runs RunTick.
bool OnTickThread();

// Tick thread, after the dispatcher's channel, state and type checks; no lock held.
uint32_t RunOnTickThread(TelephonyCore& core, const CommandRule& rule, Channel& channel,
                         const CommandBuffers& io);

// Signal thread: runs one handed-over command under the command mutex.
void RunHandedOver(TelephonyCore& core, const PostedRequest& request);

} // namespace lc::engine
