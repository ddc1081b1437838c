// The caller check of guarded nodes ('@' at the end of the value).
#include "call_center.h"
#include "config_keys.h"

#include <algorithm>

namespace ivr {

bool CallCenter::CallerListed(int c) const {
    const std::string number = CallerNumber(c);
    if (number.empty())
        return false;
    const auto ids = UserIds();
    return std::find(ids->begin(), ids->end(), number) != ids->end();
}

void CallCenter::RootCheckFailed(int c) {
    QueuePrompt(c, config_.Read(config_key::kCheckFailedPrompt), kRootCheckFailed);
    calls_[c].rootCheckFailed = true;
}

void CallCenter::NodeCheckFailed(int c) {
    ChannelCall& call = calls_[c];
    QueuePrompt(c, config_.Read(config_key::kCheckFailedPrompt), kNodeCheckFailed);
    call.checkFailed = true;
    if (!call.position.empty())
        call.position.pop_back();
}

} // namespace ivr
