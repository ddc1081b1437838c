// SPDX-License-Identifier: Apache-2.0
#include "port_directory.h"

#include "call_center.h"

namespace ivr::tools {

// Forwards every query to the call center and keeps no copy, so two calls in a row may see
// different states; type and line status come from the channel's text row.
int ConsolePorts::Ports() const {
    return calls_.Texts().Rows();
}

bool ConsolePorts::IsFxs(int channel) const {
    return calls_.Texts().Get(channel).portType == "FXS";
}

std::string ConsolePorts::LineStatus(int channel) const {
    return calls_.Texts().Get(channel).lineStatus;
}

ChannelAudio* ConsolePorts::Audio(int channel) const {
    return calls_.AudioOf(channel);
}

bool ConsolePorts::InCall(int channel) const {
    return calls_.IsBridged(channel);
}

} // namespace ivr::tools
