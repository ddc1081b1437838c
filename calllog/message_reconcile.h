// SPDX-License-Identifier: Apache-2.0
// The messages folder against the call log, on start: a console killed
// mid-message leaves a message file without a row, and a file may be
// deleted behind the console's back.
//
// A ".wav" file of the folder that the log does not know gets a row of its
// own (line 0, the number from its name, the answer time from its name, the
// end time from the file's modification time, ending "console stopped") and
// counts as new. Its header, last written up to a second before the crash,
// is brought up to the whole blocks the file holds. A message the log knows
// whose file is gone is marked missing (the row stays).
//
// Threads: the call log writer's thread, before the first call is written.
#pragma once

#include <functional>
#include <set>
#include <string>

#include "call_log_store.h"

namespace ivr {

struct Reconciled {
    int found = 0;    // files given a row
    int repaired = 0; // of them, headers brought up to the file's length
    int missing = 0;  // rows whose file is gone
};

// `folder` ends with '/' (empty: nothing is looked at); `pending` holds the
// messages of calls still waiting to be written, which are not bare.
Reconciled ReconcileMessages(CallLogStore& store, const std::string& folder,
                             const std::set<std::string>& pending,
                             const std::function<void(const std::string&)>& log);

// Sets the sizes of an 8 kHz IMA ADPCM message's 60-byte header to the
// whole 256-byte blocks that follow it, and cuts off a partial block; false
// when the file is not such a message or already agrees.
bool RepairMessageHeader(const std::string& path);

} // namespace ivr
