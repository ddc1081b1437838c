// SPDX-License-Identifier: Apache-2.0
// Events that the timer and signal threads collect while they hold the
// command mutex and raise after releasing it. One channel's step adds at
// most three; an event past the fourth is dropped, counted in
// TelephonyCore::droppedEvents and told by a debug line when the others are
// raised. Timer or signal thread, one object per step.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "channel.h"
#include "debug_output.h"
#include "engine_core.h"

namespace lc::engine {

class PendingEvents {
  public:
    void add(uint16_t channel, uint16_t code, uintptr_t value = 0) { keep({channel, code, value, false}); }
    // Event 8: its value points at a copy of the dial string kept here.
    void addDialDone(uint16_t channel, const std::array<char, kRawDialBytes>& text) {
        std::memcpy(dialText_.data(), text.data(), text.size());
        keep({channel, EVT_DIAL_DONE, 0, true});
    }
    // Event 5: its value points at a copy of the record kept here.
    void addCallerId(uint16_t channel, const CallerIdRecord& record) {
        callerId_ = record;
        keep({channel, EVT_CALLER_ID, 0, false});
    }
    void raise(TelephonyCore& core) {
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
        if (dropped_) {
            core.droppedEvents.fetch_add(dropped_, std::memory_order_relaxed);
            platform::DebugLine("ERROR: %u events dropped, more than %zu in one step.", dropped_,
                                events_.size());
            dropped_ = 0;
        }
    }

  private:
    struct Event {
        uint16_t channel;
        uint16_t code;
        uintptr_t value;
        bool dialText;
    };
    void keep(const Event& e) {
        if (count_ < events_.size())
            events_[count_++] = e;
        else
            ++dropped_;
    }
    std::array<Event, 4> events_{};
    unsigned count_ = 0;
    unsigned dropped_ = 0;
    std::array<char, kRawDialBytes> dialText_{};
    CallerIdRecord callerId_{};
};

} // namespace lc::engine
