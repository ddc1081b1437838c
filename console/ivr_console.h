// SPDX-License-Identifier: Apache-2.0
// IvrConsole: the operator console without any window. It owns the call
// state (CallCenter), the open settings, the port count, the last engine
// result and the two workers, opens and closes the engine and turns every
// engine event into texts, bridge audio or a queued ChannelEvent.
//
// Threads: Start, Open, Close and StopWorkers run on the window thread (the
// headless host's main loop or the Qt GUI thread). The engine calls
// OnEngineEvent from its own threads (and from the window thread inside
// Open), without allocating or waiting (event_intake.cpp). EventWorker and
// PromptPlayer sleep until their queue has work (a busy channel's work is
// tried again after CallCenter::kBusyRetry); the feed thread sleeps until the
// callback or a worker leaves a text or an activity line, waits for the next
// 10 ms line, and tells the observer of all that came by then and of events
// or lines dropped because a queue was full.
// A window adapts the console through ConsoleObserver (channel_texts.h) and
// reads texts with Calls().Texts().Get(channel).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "call_center.h"
#include "call_log_writer.h"
#include "config_file.h"
#include "engine_port.h"
#include "messages.h"
#include "program_profile.h"
#include "scheduler.h"
#include "thread_safety.h"

namespace ivr {

class IvrConsole : private CallLogObserver {
  public:
    struct Deps : Collaborators {
        std::string programFolder; // ends with '/'
        std::string profilePath;   // the program profile
    };
    explicit IvrConsole(const Deps& deps);
    // Closes the engine if it is still open (its callback names this object),
    // then stops the workers.
    ~IvrConsole() override;
    IvrConsole(const IvrConsole&) = delete;
    IvrConsole& operator=(const IvrConsole&) = delete;

    // Before Start.
    void SetObserver(ConsoleObserver* observer) { calls_.Texts().SetObserver(observer); }
    // Before Start: told of each logged call and of the new-message count, on
    // the call log's thread.
    // Any thread; once it returns the old observer is no longer called.
    void SetCallLogObserver(CallLogObserver* observer) {
        lc::MutexLock lock(callLogObserverMutex_);
        callLogObserver_ = observer;
    }

    // Writes "CONFIG_FILE_PATH", opens the call log, opens the engine, reads the trees, the
    // extension numbers, the quiz and the user IDs, then starts EventWorker
    // and PromptPlayer (unless runWorkers is false: tests then drive
    // Calls().RunNextEvent() and Calls().PlayNext() themselves).
    void Start(bool runWorkers = true);
    // Menu command "Open": the result is kept as the last engine result.
    uint32_t Open();
    // Menu command "Close" and shutdown: ends running recordings, closes the
    // engine and, when that succeeds, deletes the list rows. When the engine
    // refuses, the console stays open and its result is kept as the last
    // engine result.
    enum class CloseResult { Closed, NotOpen, EngineRefused };
    CloseResult Close();
    // Clears the run flag and joins EventWorker, then PromptPlayer, then the
    // feed thread (which delivers what is left first).
    void StopWorkers();

    bool IsOpen() const { return open_.load(); }
    int PortCount() const { return portCount_.load(); }
    // Rows of the last open whose port is FXO or FXS.
    int UsablePortCount() const { return usablePortCount_.load(); }
    const OpenSettings& Settings() const { return settings_; }
    const ConfigFile& Config() const { return config_; }
    const ProgramProfile& Profile() const { return profile_; }
    CallCenter& Calls() { return calls_; }
    // When each lost card was lost (system clock), by engine card index; 0
    // for a card that is up. Any thread.
    std::time_t CardLostSince(unsigned card) const {
        return card < lostSince_.size() ? static_cast<std::time_t>(lostSince_[card].load()) : 0;
    }
    static constexpr unsigned kCardSlots = 16;
    // Cards lost since the start (a card lost twice counts twice). Any thread.
    uint64_t CardLosses() const { return cardLosses_.load(); }
    // The call log of the program folder ("calls.db"); null before Start.
    CallLogWriter* CallLog() { return callLog_.get(); }

    // The engine callback; userData is the IvrConsole.
    static uint32_t Callback(uint32_t eventWord, uintptr_t value, uintptr_t userData);
    uint32_t OnEngineEvent(uint16_t code, uint16_t channel, uintptr_t value);

  private:
    // The call log's news: message waiting on the sets, then the window.
    void CallLogged(const StoredCall& call) override;
    void NewMessagesChanged(int count) override;
    void RecentChanged() override;
    void EventWorkerLoop();
    void PromptPlayerLoop();
    void FeedLoop();
    void ReportDroppedEvents();
    // Events 14 and 15: the card's lines become UnReady and their calls end;
    // one log line per loss and return of a card.
    void OnCardLost(int channel, uintptr_t card);
    void OnCardBack(int channel, uintptr_t card);

    EnginePort& engine_;
    Clock& clock_;
    MessageSink& messages_;
    ConfigFile config_;
    ProgramProfile profile_;
    CallCenter calls_;
    OpenSettings settings_{};
    std::atomic<int> portCount_{0};
    std::atomic<int> usablePortCount_{0};
    std::array<std::atomic<int64_t>, kCardSlots> lostSince_{}; // by engine card index; 0 while up
    std::atomic<uint64_t> cardLosses_{0};
    std::atomic<bool> open_{false};
    std::atomic<bool> run_{true};    // both workers loop while set
    lc::Mutex callLogObserverMutex_; // held while the observer is told or replaced
    CallLogObserver* callLogObserver_ LC_GUARDED_BY(callLogObserverMutex_) = nullptr;
    std::unique_ptr<CallLogWriter> callLog_; // outlives the workers: they are joined first
    std::thread eventWorker_;
    std::thread promptPlayer_;
    std::atomic<bool> feedRun_{false};
    std::thread feed_;
    uint64_t droppedEventsReported_ = 0; // feed thread
};

// The console line of a start: "N ports open", the engine's refusal, or that
// the cards have no usable port (standard error for the last two).
void PrintOpenResult(IvrConsole& console, const std::string& folder);

} // namespace ivr
