// SPDX-License-Identifier: Apache-2.0
// What the operator's tools need of the console's channels, by 0-based
// channel number: whether the port is an FXS port and its line-state text
// of the main window's channel table, the channel's audio object and whether a caller's call is
// bridged to it. ConsolePorts reads them from the console; tests use a fake.
//
// Threads: called on the window thread; the console side may change under it.
#pragma once

#include <string>

#include "channel_audio.h"

namespace ivr {
class CallCenter;
}

namespace ivr::tools {

class PortDirectory {
  public:
    virtual ~PortDirectory() = default;
    // Channels 0 .. Ports() - 1 have rows in the channel table.
    virtual int Ports() const = 0;
    virtual bool IsFxs(int channel) const = 0;
    virtual std::string LineStatus(int channel) const = 0; // "Hangup", "Offhook", ...
    // Owned by the engine; null when the channel has none.
    virtual ChannelAudio* Audio(int channel) const = 0;
    // A switch-over call is bridged to (or ringing) the channel.
    virtual bool InCall(int channel) const = 0;
};

class ConsolePorts : public PortDirectory {
  public:
    // `calls` outlives this object.
    explicit ConsolePorts(CallCenter& calls) : calls_(calls) {}
    int Ports() const override;
    bool IsFxs(int channel) const override;
    std::string LineStatus(int channel) const override;
    ChannelAudio* Audio(int channel) const override;
    bool InCall(int channel) const override;

  private:
    CallCenter& calls_;
};

} // namespace ivr::tools
