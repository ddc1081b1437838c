// SPDX-License-Identifier: Apache-2.0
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

// A refusal is never silent: without Authenticate_Fail_Sound (a Config.ini
// emptied on disk, read afresh at each call) the error prompt of the
// settings in use stands in.
std::string CallCenter::RefusalSound() const {
    const std::string sound = config_.Read(config_key::kCheckFailedPrompt);
    return sound.empty() ? errorPrompt_ : sound;
}

void CallCenter::RootCheckFailed(int c) {
    QueuePrompt(c, RefusalSound(), kRootCheckFailed);
    calls_[c].rootCheckFailed = true;
}

void CallCenter::NodeCheckFailed(int c) {
    ChannelCall& call = calls_[c];
    QueuePrompt(c, RefusalSound(), kNodeCheckFailed);
    call.checkFailed = true;
    if (!call.position.empty())
        call.position.pop_back();
}

} // namespace ivr
