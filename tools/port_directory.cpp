#include "port_directory.h"

#include "call_center.h"

namespace ivr::tools {

int ConsolePorts::Ports() const {
    return calls_.Texts().Rows();
}

std::string ConsolePorts::PortType(int channel) const {
    return calls_.Texts().Get(channel).portType;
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
