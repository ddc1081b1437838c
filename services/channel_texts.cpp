#include "channel_texts.h"

#include <algorithm>

namespace ivr {

void ChannelTexts::SetRows(const std::vector<std::string>& portTypes) {
    {
        std::lock_guard lock(mutex_);
        rows_ = static_cast<int>(std::min<std::size_t>(portTypes.size(), kChannels));
        for (int i = 0; i < rows_; ++i)
            views_[i].portType = portTypes[i];
    }
    if (observer_)
        observer_->RowsChanged();
}

void ChannelTexts::ClearRows() {
    {
        std::lock_guard lock(mutex_);
        for (auto& v : views_) {
            v.lineStatus.clear();
            v.callId.clear();
            v.userStatus.clear();
        }
        rows_ = 0;
    }
    if (observer_)
        observer_->RowsChanged();
}

int ChannelTexts::Rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
}

ChannelView ChannelTexts::Get(int channel) const {
    if (channel < 0 || channel >= kChannels)
        return {};
    std::lock_guard lock(mutex_);
    return views_[channel];
}

void ChannelTexts::Update(int channel, const std::function<void(ChannelView&)>& change) {
    if (channel < 0 || channel >= kChannels)
        return;
    {
        std::lock_guard lock(mutex_);
        change(views_[channel]);
    }
    if (observer_)
        observer_->ChannelChanged(channel);
}

void ChannelTexts::SetEventTime(int channel, const std::string& time) {
    if (channel < 0 || channel >= kChannels)
        return;
    std::lock_guard lock(mutex_);
    views_[channel].eventTime = time;
}

} // namespace ivr
