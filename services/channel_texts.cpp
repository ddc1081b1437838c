// SPDX-License-Identifier: Apache-2.0
#include "channel_texts.h"

#include <algorithm>

namespace ivr {

namespace {
bool Valid(int channel) {
    return channel >= 0 && channel < kChannels;
}
} // namespace

ChannelTexts::ChannelTexts() : lines_(kActivityLines) {}

ChannelTexts::ObserverUse::ObserverUse(ChannelTexts& texts) : texts_(texts) {
    lc::MutexLock lock(texts_.observerMutex_);
    observer_ = texts_.observer_;
    if (observer_)
        ++texts_.observerCalls_;
}

ChannelTexts::ObserverUse::~ObserverUse() {
    if (!observer_)
        return;
    lc::MutexLock lock(texts_.observerMutex_);
    if (--texts_.observerCalls_ == 0)
        texts_.observerIdle_.notify_all();
}

void ChannelTexts::SetObserver(ConsoleObserver* observer) {
    lc::UniqueLock lock(observerMutex_);
    observer_ = observer;
    while (observerCalls_ != 0)
        observerIdle_.wait(lock);
}

void ChannelTexts::Notice(const std::string& text) {
    if (const ObserverUse observer{*this})
        observer->Notice(text);
}

void ChannelTexts::SetRows(const std::vector<std::string>& portTypes) {
    {
        lc::MutexLock lock(mutex_);
        rows_ = static_cast<int>(std::min<std::size_t>(portTypes.size(), kChannels));
        for (int i = 0; i < rows_; ++i)
            slots_[i].portType.Set(portTypes[i]);
    }
    if (const ObserverUse observer{*this})
        observer->RowsChanged();
}

void ChannelTexts::ClearRows() {
    {
        lc::MutexLock lock(mutex_);
        for (auto& s : slots_) {
            s.lineStatus.Set("");
            s.callId.Set("");
            s.userStatus.Set("");
        }
        rows_ = 0;
    }
    if (const ObserverUse observer{*this})
        observer->RowsChanged();
}

int ChannelTexts::Rows() const {
    lc::MutexLock lock(mutex_);
    return rows_;
}

ChannelView ChannelTexts::ToView(const Slot& s) {
    return ChannelView{std::string(s.portType.View()),   std::string(s.lineStatus.View()),
                       std::string(s.callId.View()),     std::string(s.userStatus.View()),
                       std::string(s.handset.View()),    std::string(s.callerNumber.View()),
                       std::string(s.callerName.View()), std::string(),
                       std::string(s.extension.View())};
}

ChannelTexts::Slot ChannelTexts::Copy(int channel) const {
    lc::MutexLock lock(mutex_);
    return slots_[channel];
}

ChannelView ChannelTexts::Get(int channel) const {
    if (!Valid(channel))
        return {};
    ChannelView view = ToView(Copy(channel));
    const int64_t stamp = eventStamps_[channel].load(std::memory_order_relaxed);
    if (stamp != 0 && clock_) {
        char time[16];
        FormatEventTime(clock_->LocalAt(stamp), time);
        view.eventTime = time;
    }
    return view;
}

bool ChannelTexts::IsFxs(int channel) const {
    if (!Valid(channel))
        return false;
    lc::MutexLock lock(mutex_);
    return slots_[channel].portType.View() == "FXS";
}

void ChannelTexts::Update(int channel, const std::function<void(ChannelView&)>& change) {
    if (!Valid(channel))
        return;
    const ChannelView before = ToView(Copy(channel));
    ChannelView after = before;
    change(after);
    // Only the fields `change` touched are stored, so a text the callback set
    // meanwhile is kept.
    auto store = [](auto& field, const std::string& was, const std::string& now) {
        if (now != was)
            field.Set(now);
    };
    {
        lc::MutexLock lock(mutex_);
        Slot& s = slots_[channel];
        store(s.portType, before.portType, after.portType);
        store(s.lineStatus, before.lineStatus, after.lineStatus);
        store(s.callId, before.callId, after.callId);
        store(s.userStatus, before.userStatus, after.userStatus);
        store(s.handset, before.handset, after.handset);
        store(s.callerNumber, before.callerNumber, after.callerNumber);
        store(s.callerName, before.callerName, after.callerName);
        store(s.extension, before.extension, after.extension);
    }
    if (const ObserverUse observer{*this})
        observer->ChannelChanged(channel);
}

void ChannelTexts::MarkChanged(int channel) {
    changed_[channel].store(true, std::memory_order_release);
    news_.notify();
}

void ChannelTexts::SetLineStatus(int channel, std::string_view status, bool clearCallId) {
    if (!Valid(channel))
        return;
    {
        lc::MutexLock lock(mutex_);
        slots_[channel].lineStatus.Set(status);
        if (clearCallId)
            slots_[channel].callId.Set("");
    }
    MarkChanged(channel);
}

void ChannelTexts::SetCallerId(int channel, std::string_view callId, std::string_view number,
                               std::string_view name) {
    if (!Valid(channel))
        return;
    {
        lc::MutexLock lock(mutex_);
        slots_[channel].callId.Set(callId);
        slots_[channel].callerNumber.Set(number);
        slots_[channel].callerName.Set(name);
    }
    MarkChanged(channel);
}

void ChannelTexts::SetHandset(int channel, std::string_view state) {
    if (!Valid(channel))
        return;
    {
        lc::MutexLock lock(mutex_);
        slots_[channel].handset.Set(state);
        slots_[channel].lineStatus.Set(state);
    }
    MarkChanged(channel);
}

void ChannelTexts::SetEventTime(int channel, int64_t stamp) {
    if (Valid(channel))
        eventStamps_[channel].store(stamp, std::memory_order_relaxed);
}

void ChannelTexts::Activity(int channel, std::string_view text) {
    {
        lc::MutexLock lock(observerMutex_);
        if (!observer_)
            return;
    }
    Line line{channel, {}};
    line.text.Set(text);
    lines_.Push(line); // a full ring counts the drop, which the next Deliver reports
    news_.notify();
}

bool ChannelTexts::Deliver() {
    const ObserverUse observer{*this};
    if (!observer)
        return false;
    bool any = false;
    for (int c = 0; c < kChannels; ++c) {
        if (changed_[c].exchange(false, std::memory_order_acq_rel)) {
            observer->ChannelChanged(c);
            any = true;
        }
    }
    bool lines = false;
    while (const auto line = lines_.Pop()) {
        observer->Activity(line->channel, std::string(line->text.View()));
        lines = true;
    }
    if (lines)
        observer->LinesDelivered();
    any = any || lines;
    if (const uint64_t dropped = lines_.Dropped(); dropped > droppedReported_) {
        observer->Notice(std::to_string(dropped - droppedReported_) +
                         " activity lines dropped while the output was not read");
        droppedReported_ = dropped;
    }
    return any;
}

} // namespace ivr
