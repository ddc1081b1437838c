// SPDX-License-Identifier: Apache-2.0
#include "qt_scheduler.h"

#include <QThread>

namespace ivr::window {

namespace {
// Runs one repeating timer per channel and sends their timeouts to a single handler. Requests only
// record what is wanted; Apply reads the latest record when it runs, so the last request wins
// however many are queued.
constexpr int kPeriodMs = 50;
}

QtScheduler::QtScheduler(QObject* parent) : QObject(parent) {
    for (int c = 0; c < kChannels; ++c) {
        auto& timer = timers_[static_cast<std::size_t>(c)];
        timer = std::make_unique<QTimer>();
        timer->setInterval(kPeriodMs);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer.get(), &QTimer::timeout, this, [this, c] { Tick(c); });
    }
}

void QtScheduler::SetTickHandler(std::function<void(int channel)> handler) {
    handler_ = std::move(handler);
}

void QtScheduler::StartTimer(int channel) {
    if (channel < 0 || channel >= kChannels)
        return;
    {
        std::lock_guard lock(mutex_);
        // The restart flag makes a start on a running timer begin its period anew; several starts
        // queued before Apply runs collapse into one.
        wanted_[static_cast<std::size_t>(channel)] = Wanted{true, true};
    }
    QMetaObject::invokeMethod(
        this, [this, channel] { Apply(channel); }, Qt::QueuedConnection);
}

void QtScheduler::StopTimer(int channel) {
    if (channel < 0 || channel >= kChannels)
        return;
    {
        std::lock_guard lock(mutex_);
        wanted_[static_cast<std::size_t>(channel)] = Wanted{};
    }
    if (QThread::currentThread() == thread())
        Apply(channel);
    else
        QMetaObject::invokeMethod(
            this, [this, channel] { Apply(channel); }, Qt::QueuedConnection);
}

bool QtScheduler::Running(int channel) const {
    return channel >= 0 && channel < kChannels && timers_[static_cast<std::size_t>(channel)]->isActive();
}

void QtScheduler::Apply(int channel) {
    bool start = false;
    bool stop = false;
    {
        std::lock_guard lock(mutex_);
        auto& wanted = wanted_[static_cast<std::size_t>(channel)];
        start = wanted.running && wanted.restart;
        stop = !wanted.running;
        // Used up here, so a second queued Apply finds neither start nor stop and leaves the
        // period alone.
        wanted.restart = false;
    }
    auto& timer = *timers_[static_cast<std::size_t>(channel)];
    if (start)
        timer.start();
    else if (stop)
        timer.stop();
}

void QtScheduler::Tick(int channel) {
    {
        std::lock_guard lock(mutex_);
        // Drops a timeout that arrives after another thread's StopTimer but before its queued
        // Apply.
        if (!wanted_[static_cast<std::size_t>(channel)].running)
            return;
    }
    // Called with the mutex released, because the handler may call StopTimer, which locks it
    // again.
    if (handler_)
        handler_(channel);
}

} // namespace ivr::window
