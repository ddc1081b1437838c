// SPDX-License-Identifier: Apache-2.0
// EnginePort and ChannelAudio over liblinecard (include/linecard.h).
#pragma once

#include <array>
#include <mutex>
#include <shared_mutex>

#include "engine_port.h"

namespace ivr {

// ChannelAudio over one engine-owned CTDMAudio. Calls share a lock that
// Bind takes exclusively, so unbinding waits for calls in flight and no call
// reaches an object the engine is deleting. An unbound adapter fails every
// call and reports playing as finished.
class LinecardAudio : public ChannelAudio {
  public:
    // Any thread; `audio` may be null.
    void Bind(CTDMAudio* audio);
    CTDMAudio* Bound() const;
    int LoadWaveFile(const std::string& path) override;
    int Play() override;
    int Pause() override;
    int Stop() override;
    int Close() override;
    int IsPlayFinished() override;
    unsigned long GetCurPos() override;
    int SeekTo(unsigned long pos) override;
    int SaveToWaveFile(const std::string& path) override;
    int RecStart() override;
    int RecStop() override;
    int PutPcmData(const uint8_t* data, unsigned int len, uint8_t flag) override;

  private:
    template <typename F> int With(int unbound, F call);
    mutable std::shared_mutex mutex_; // exclusive in Bind, shared around every call
    CTDMAudio* audio_ = nullptr;      // owned by the engine; valid from event 2 until the close
};

class LinecardEngine : public EnginePort {
  public:
    uint32_t Open(LC_EventCallback callback, uintptr_t userData, const OpenSettings& settings) override;
    // Unbinds every adapter, then closes; rebinds them when the close fails.
    uint32_t Close() override;
    uint32_t Control(uint8_t cmd, uint16_t channel, const void* in, uint32_t inLen) override;
    ChannelAudio* AudioOf(uint16_t channel, uintptr_t eventValue) override;
    // LC_TickCount: advances while the engine's tick runs; any thread.
    uint64_t TickCount() const { return LC_TickCount(); }

  private:
    std::array<LinecardAudio, 256> audio_; // one adapter per channel, bound by event 2
};

} // namespace ivr
