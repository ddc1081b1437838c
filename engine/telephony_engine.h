// SPDX-License-Identifier: Apache-2.0
// TelephonyEngine: the engine behind the three LC_ exports. One static
// instance lives in the library (lib/exports.cpp); tests make their own with
// fake card sources.
//
// Threads: open() and close() from any one application thread at a time;
// control() from any thread, including from inside the event callback. While
// open, the engine runs the tick on a 3 ms periodic timer thread, the timer
// thread (50 ms steps) and the signal thread (card status events and the
// driver requests the tick posts). Methods raise EngineError, and may let
// std::bad_alloc or std::system_error through; the exports turn each into a
// result code (c_boundary.h). An open that throws leaves the engine Closed.
#pragma once

#include <condition_variable>
#include <thread>

#include "card_source.h"
#include "engine_core.h"
#include "periodic_timer.h"

namespace lc::engine {

class TelephonyEngine {
  public:
    // source: where cards come from (not owned; outlives the engine).
    // startThreads false: open() starts no thread, so tests drive RunTick,
    // RunTimerStep and HandleCardStatus themselves.
    explicit TelephonyEngine(platform::CardSource& source, bool startThreads = true);
    ~TelephonyEngine();
    TelephonyEngine(const TelephonyEngine&) = delete;
    TelephonyEngine& operator=(const TelephonyEngine&) = delete;

    uint32_t open(LC_EventCallback callback, uintptr_t userData, const OpenSettings* settings);
    uint32_t close();
    uint32_t control(uint8_t cmd, uint16_t channel, const void* in, uint32_t inLen, void* out,
                     uint32_t outLen);

    TelephonyCore& core() { return core_; }

  private:
    uint32_t openSteps(LC_EventCallback callback, uintptr_t userData, const OpenSettings& settings);
    // Stops the threads and frees the channels and cards; the state becomes Closed.
    void tearDown();
    uint32_t attach();
    // Per card: its status byte and capability bits; the port list of event 1.
    void queryCards(std::vector<uint8_t>& statuses, std::vector<uint8_t>& capabilities,
                    std::vector<uint8_t>& portList);
    void createChannels(const std::vector<uint8_t>& capabilities);
    void startThreads();
    void stopThreads();
    void releaseChannels();
    void detach();
    void timerThread();
    void signalThread();

    platform::CardSource& source_;
    // Guards the card and channel tables against open and close: control()
    // holds it shared; open and close hold it exclusively only while they
    // build or tear down the tables (never while calling back).
    lc::SharedMutex tablesMutex_;
    const bool threads_;
    TelephonyCore core_;
    platform::PeriodicTimer tickTimer_;
    std::thread timerThread_, signalThread_;
    lc::Mutex timerWaitMutex_;
    std::condition_variable_any timerWake_;
    bool timerStop_ LC_GUARDED_BY(timerWaitMutex_) = false;
};

} // namespace lc::engine
