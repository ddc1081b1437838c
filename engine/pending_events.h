// SPDX-License-Identifier: Apache-2.0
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
    // Event 5: its value points at a copy of the record kept here.
    void addCallerId(uint16_t channel, const CallerIdRecord& record) {
        callerId_ = record;
        if (count_ < events_.size())
            events_[count_++] = {channel, EVT_CALLER_ID, 0, false};
    }
    void raise(const TelephonyCore& core) {
        for (unsigned i = 0; i < count_; ++i) {
            const Event& e = events_[i];
            uintptr_t value = e.value;
            if (e.dialText)
                value = reinterpret_cast<uintptr_t>(dialText_.data());
            else if (e.code == EVT_CALLER_ID)
                value = reinterpret_cast<uintptr_t>(&callerId_);
            core.raiseOnChannel(e.channel, e.code, value);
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
    CallerIdRecord callerId_{};
};

} // namespace lc::engine
