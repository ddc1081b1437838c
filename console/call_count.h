// SPDX-License-Identifier: Apache-2.0
// How many lines the console has and how many of them are in a call, from the
// texts the engine events keep (any thread; the texts have their own lock).
#pragma once

#include "channel_texts.h"

namespace ivr {

struct CallCount {
    int lines = 0;       // FXO rows
    int activeCalls = 0; // FXO rows whose line is off-hook
};

inline CallCount CountCalls(const ChannelTexts& texts) {
    CallCount count;
    for (int c = 0; c < texts.Rows(); ++c) {
        const ChannelView view = texts.Get(c);
        if (view.portType != "FXO")
            continue;
        ++count.lines;
        if (view.lineStatus == "Offhook")
            ++count.activeCalls;
    }
    return count;
}

} // namespace ivr
