// SPDX-License-Identifier: Apache-2.0
// A TelephonyEngine over fake cards with its threads off, and a log of the
// events it raises (pointer payloads copied during the callback).
#pragma once

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "c_boundary.h"
#include "engine_core.h"
#include "fake_card.h"
#include "linecard.h"
#include "signal_step.h"
#include "telephony_engine.h"
#include "tick.h"
#include "timer_step.h"

namespace lc::test {

struct LoggedEvent {
    uint16_t code;
    uint16_t channel;
    uintptr_t value;
    std::vector<uint8_t> bytes; // copy of the pointed-to payload
    std::string text() const { return std::string(reinterpret_cast<const char*>(bytes.data())); }
};

class EventLog {
  public:
    unsigned cardCount = 0, totalPorts = 0, blockSize = 160;
    // Runs in the callback before the event is logged: what another thread
    // might do between the engine's decision to raise an event and its delivery.
    std::function<void(const LoggedEvent&)> onEvent;
    static uint32_t Callback(uint32_t word, uintptr_t value, uintptr_t user) {
        reinterpret_cast<EventLog*>(user)->add(word, value);
        return 0;
    }
    void add(uint32_t word, uintptr_t value) {
        LoggedEvent e{LC_EventCode(word), LC_EventChannel(word), value, {}};
        const auto* p = reinterpret_cast<const uint8_t*>(value);
        std::size_t n = 0;
        switch (e.code) {
        case EVT_CARD_STATUS:
            n = cardCount;
            break;
        case EVT_PORT_LIST:
            n = 2 * totalPorts + 2;
            break; // with its 0, 0 end
        case EVT_CALLER_ID:
            n = sizeof(CallerIdRecord);
            break;
        case EVT_DIAL_DONE:
            n = 128;
            break;
        case EVT_RECORD_BLOCK:
            n = blockSize;
            break;
        default:
            break;
        }
        if (n)
            e.bytes.assign(p, p + n);
        if (onEvent)
            onEvent(e);
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(e));
    }
    std::vector<LoggedEvent> all() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<LoggedEvent> of(uint16_t code) const {
        std::vector<LoggedEvent> out;
        for (auto& e : all())
            if (e.code == code)
                out.push_back(e);
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<LoggedEvent> events_;
};

// Fixed local time of caller-ID records in tests.
inline void FixedTime(char out[9]) {
    std::memcpy(out, "12312359", 9);
}

class Harness {
  public:
    // cards: one type string per card ("OOOOSSSS", 16 letters for a 16-port card).
    explicit Harness(std::vector<std::string> cards, bool threads = false) : engine(source, threads) {
        for (auto& t : cards) {
            source.cards.push_back(std::make_shared<FakeCard>(t));
            log.totalPorts += static_cast<unsigned>(t.size());
        }
        log.cardCount = static_cast<unsigned>(cards.size());
        engine.core().localTime = FixedTime;
    }
    ~Harness() { engine.close(); }

    uint32_t open(uint8_t country = 69, uint8_t blockFormat = 1, int16_t blockSize = 160) {
        OpenSettings s{country, blockFormat, blockSize};
        log.blockSize = static_cast<unsigned>(blockSize);
        return engine::ResultOf(
            [&] { return engine.open(&EventLog::Callback, reinterpret_cast<uintptr_t>(&log), &s); });
    }
    uint32_t control(uint8_t cmd, uint16_t ch, const void* in = nullptr, uint32_t inLen = 0,
                     void* out = nullptr, uint32_t outLen = 0) {
        return engine::ResultOf([&] { return engine.control(cmd, ch, in, inLen, out, outLen); });
    }
    FakeCard& card(unsigned i) { return *source.cards[i]; }
    engine::TelephonyCore& core() { return engine.core(); }
    engine::Channel& channel(uint16_t number) { return *core().channels[core().map.resolve(number)]; }
    void tick() { engine::RunTick(core()); }
    void timer(int steps = 1) {
        for (int i = 0; i < steps; ++i)
            engine::RunTimerStep(core());
    }
    // The signal thread's work: posted requests, then each card's status.
    void signal() {
        core().sendPosted();
        for (unsigned c = 0; c < core().cards.size(); ++c)
            engine::HandleCardStatus(core(), c);
    }

    FakeCardSource source;
    engine::TelephonyEngine engine;
    EventLog log;
};

} // namespace lc::test
