// SPDX-License-Identifier: Apache-2.0
// The answers of the control socket's commands, from the running headless
// console: status, channels, calls --follow, hangup LINE, reload and
// check-config, each as text for a person or (--json) as JSON for
// monitoring. Channels are numbered from 1, as in the console's log lines.
//
// Threads: Answer and DeliverCalls run on the main loop (the window thread);
// CallLogged and NewMessagesChanged come from the call log's thread and only
// queue (under a leaf lock) or store an atomic.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "call_log_writer.h"
#include "card_watch.h"
#include "control_server.h"
#include "ivr_console.h"
#include "settings_reload.h"

namespace ivr {

// Finished calls held for the followers while the main loop is busy; more are dropped.
inline constexpr std::size_t kPendingCalls = 256;

class ControlCommands : public ControlHandler, public CallLogObserver {
  public:
    struct Deps {
        IvrConsole& console;
        const CardWatch& cards;
        Clock& clock;
        std::function<ReloadReport()> reload;      // the SIGHUP reload
        std::function<std::string()> waitingState; // the status while the cards are not open
    };
    explicit ControlCommands(const Deps& deps);

    ControlAnswer Answer(const ControlRequest& request) override;
    // Hands the calls logged since the last call to the followers.
    void DeliverCalls(ControlServer& server);

    void CallLogged(const StoredCall& call) override;
    void NewMessagesChanged(int count) override { messagesWaiting_ = count; }

  private:
    ControlAnswer Status(bool json);
    ControlAnswer Channels(bool json);
    ControlAnswer Hangup(const ControlRequest& request);
    ControlAnswer Reload(bool json);
    ControlAnswer CheckConfig(bool json);
    // Finished calls the followers missed because the main loop fell behind.
    uint64_t DroppedCalls();

    Deps deps_;
    std::chrono::steady_clock::time_point started_;
    std::atomic<int> messagesWaiting_{0};
    std::mutex pendingMutex_; // guards pending_ and droppedCalls_
    std::vector<StoredCall> pending_;
    uint64_t droppedCalls_ = 0;
};

} // namespace ivr
