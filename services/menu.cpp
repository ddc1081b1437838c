// SPDX-License-Identifier: Apache-2.0
// The "Normal" service: walking the port's tree with the keys.
#include "call_center.h"

namespace ivr {

void CallCenter::MenuKey(int c, char k) {
    ChannelCall& call = calls_[c];
    if (call.errorFlag && k == '*') {
        StopTimer(c);
    } else if (k != '*') {
        call.position.push_back(k);
    } else {
        if (!call.checkFailed && !call.position.empty())
            call.position.pop_back();
        StopTimer(c);
        call.keyLock = false;
        call.checkFailed = false;
        call.state = CallState::Menu;
    }
    call.errorFlag = false;
    if (call.position.empty()) {
        StartCall(c);
        return;
    }
    const PortTree& tree = CallTree(c);
    const std::size_t i = FindEntry(tree, call.position);
    if (i == kNoEntry || i == 0) {
        call.errorFlag = true;
        QueuePrompt(c, errorPrompt_, kNodePrompt);
        call.position.pop_back();
        return;
    }
    std::string v = tree[i].value;
    if (IsGuarded(v)) {
        if (!CallerListed(c)) {
            NodeCheckFailed(c);
            return;
        }
        v.pop_back();
    }
    LogNode(c, tree[i].key);
    if (!EnterService(c, v))
        QueuePrompt(c, v, kNodePrompt);
}

} // namespace ivr
