// SPDX-License-Identifier: Apache-2.0
// QtScheduler: the per-channel 50 ms window timers as QTimers on the GUI
// thread.
//
// Threads: StartTimer and StopTimer may be called from any thread (the
// prompt player starts timers, the window thread's ticks stop them). They
// record the wanted state under mutex_ and post the QTimer change to the GUI
// thread; a tick runs the handler only while its channel's timer is wanted,
// so no tick starts after StopTimer has returned on the GUI thread.
#pragma once

#include <QObject>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <mutex>

#include "channel_texts.h"
#include "scheduler.h"

namespace ivr::window {

class QtScheduler : public QObject, public Scheduler {
    Q_OBJECT

  public:
    // Lives on the thread that creates it (the GUI thread).
    explicit QtScheduler(QObject* parent = nullptr);

    void SetTickHandler(std::function<void(int channel)> handler) override;
    void StartTimer(int channel) override;
    void StopTimer(int channel) override;

    // GUI thread: whether the channel's QTimer runs (tests).
    bool Running(int channel) const;

  private:
    struct Wanted {
        bool running = false;
        bool restart = false; // start the period anew at the next Apply
    };
    // GUI thread: makes the QTimer follow the wanted state.
    void Apply(int channel);
    void Tick(int channel);

    std::array<std::unique_ptr<QTimer>, kChannels> timers_; // GUI thread
    mutable std::mutex mutex_;                              // guards wanted_
    std::array<Wanted, kChannels> wanted_{};
    std::function<void(int)> handler_; // set before the first timer starts
};

} // namespace ivr::window
