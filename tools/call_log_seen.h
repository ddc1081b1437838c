// SPDX-License-Identifier: Apache-2.0
// CallLogSeen: what the operator hears or removes in the Recording Messages
// dialog is seen, so the call log stops counting it as new (and message
// waiting goes out with the last new message).
//
// Threads: window thread; CallLogWriter::MessageSeen only queues the change.
#pragma once

#include "call_log_writer.h"
#include "rec_messages.h"

namespace ivr::tools {

class CallLogSeen : public MessageObserver {
  public:
    // `log` outlives this object; null when the console keeps no call log.
    explicit CallLogSeen(CallLogWriter* log) : log_(log) {}
    void MessagePlayed(const std::string& path, int) override { Seen(path); }
    void MessageDeleted(const std::string& path) override { Seen(path); }

  private:
    void Seen(const std::string& path) {
        if (log_)
            log_->MessageSeen(path);
    }
    CallLogWriter* log_;
};

} // namespace ivr::tools
