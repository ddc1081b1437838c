// Events that the timer and signal threads collect while they hold the
// command mutex and raise after releasing it.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "channel.h"
#include "engine_core.h"

namespace lc::engine {

class PendingEvents {
  public:
    void add(uint16_t channel, uint16_t code, uintptr_t value = 0) {
        if (count_ < events_.size())
            events_[count_++] = {channel, code, value, false};
    }
    // Event 8: its value points at a copy of the dial string kept here.
    void addDialDone(uint16_t channel, const std::array<char, kRawDialBytes>& text) {
        std::memcpy(dialText_.data(), text.data(), text.size());
        if (count_ < events_.size())
            events_[count_++] = {channel, EVT_DIAL_DONE, 0, true};
    }
    void raise(const TelephonyCore& core) {
        for (unsigned i = 0; i < count_; ++i) {
            const Event& e = events_[i];
            core.raiseOnChannel(e.channel, e.code,
                                e.dialText ? reinterpret_cast<uintptr_t>(dialText_.data()) : e.value);
        }
        count_ = 0;
    }

  private:
    struct Event {
        uint16_t channel;
        uint16_t code;
        uintptr_t value;
        bool dialText;
    };
    std::array<Event, 4> events_{};
    unsigned count_ = 0;
    std::array<char, kRawDialBytes> dialText_{};
};

} // namespace lc::engine
