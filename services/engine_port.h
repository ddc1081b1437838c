// SPDX-License-Identifier: Apache-2.0
// The engine as the console sees it: include/linecard.h behind an interface
// so tests can use a fake engine. LinecardEngine (linecard_port.h) calls the
// real library.
#pragma once

#include <cstdint>

#include "channel_audio.h"
#include "linecard.h"

namespace ivr {

class EnginePort {
  public:
    virtual ~EnginePort() = default;
    // LC_DeviceIoOpen: raises events 0-2 on the calling thread before it returns.
    virtual uint32_t Open(LC_EventCallback callback, uintptr_t userData, const OpenSettings& settings) = 0;
    // LC_DeviceIoClose: the audio objects are gone when it returns.
    virtual uint32_t Close() = 0;
    // LC_DeviceIoControl for commands without output; any thread.
    virtual uint32_t Control(uint8_t cmd, uint16_t channel, const void* in, uint32_t inLen) = 0;
    // The audio object that the payload of event 2 names for `channel`. The
    // port owns the returned object; it stays valid until Close returns.
    virtual ChannelAudio* AudioOf(uint16_t channel, uintptr_t eventValue) = 0;
};

} // namespace ivr
