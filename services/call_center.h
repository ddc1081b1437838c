// SPDX-License-Identifier: Apache-2.0
// CallCenter: the call state of every channel and the services that act on it.
//
// It holds the channel records, the event and play queues, the live service
// trees, the topics, the user IDs and the extension numbers, and runs the call
// logic: call start, key dispatch, prompt end handling and hang-up clean-up,
// the menu, the caller check, voice mail, the quiz and switch-over.
//
// Threads and locks:
// - Each channel has its own call lock, a recursive mutex guarding every
//   ChannelCall field of that channel except its bridge audio (atomic).
//   RunNextEvent (EventWorker) and PromptTick (window thread, one tick of a
//   channel's 50 ms timer) take the lock of the channel they work on and,
//   while it is bridged, of its partner too (the bridge's logic and its call
//   log touch both records); PlayNext (PromptPlayer) takes the channel's. Engine commands and audio calls
//   (file loads and saves, RecStop's join) are made with it held, so a slow disk holds up that channel only:
//   PromptTick skips a tick whose channel is busy, PlayNext puts a busy
//   channel's request back for the next round, and RunNextEvent sets a busy
//   channel's events aside and runs them, in order, once the lock is free,
//   while the events of the other channels go on.
// - The engine callback never takes the call lock and never allocates:
//   OnFxsOnhook/OnFxsOffhook update the texts' fixed slots and queue the rest
//   for EventWorker; OnRecordBlock and OnPlayRequest (every audio block) use
//   the atomic bridge audio only.
// - The event queue is bounded and lock-free; the play queue, the texts and
//   the configuration snapshot each have a leaf lock.
// - The live trees, topics and user IDs are immutable snapshots behind shared
//   pointers; Apply replaces a whole snapshot, so a reader never sees half of one.
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bounded_queue.h"
#include "call_record.h"
#include "channel_audio.h"
#include "channel_call.h"
#include "channel_texts.h"
#include "config_file.h"
#include "engine_port.h"
#include "locked_queue.h"
#include "messages.h"
#include "port_tree.h"
#include "program_profile.h"
#include "scheduler.h"
#include "topics.h"
#include "wake_word.h"

namespace ivr {

// 0-3 as the engine events map to them; 4 and 5 carry a set's hook events
// (6 and 7) to EventWorker, so the engine callback never waits on the call lock.
enum class EventKind : int32_t {
    StartService = 0,
    LineHangup = 1,
    LineReleased = 2,
    KeyPressed = 3,
    SetOnhook = 4,
    SetOffhook = 5,
    LineRinging = 6,
    OperatorHangup = 7 // an administrator ends the call (ivrdesk-ctl hangup)
};

struct ChannelEvent {
    EventKind kind;
    int32_t channel; // 0-based
    int32_t value;   // key character for KeyPressed
};

static_assert(kTrees == kChannels + 1, "one tree per channel and the template");

// The engine, the timers, the clock and the message sink the call logic works
// with; not owned, they outlive whoever is given them.
struct Collaborators {
    EnginePort& engine;
    Scheduler& scheduler;
    Clock& clock;
    MessageSink& messages;
};

class CallCenter {
  public:
    struct Deps : Collaborators {
        const ConfigFile& config;
    };
    explicit CallCenter(const Deps& deps);
    CallCenter(const CallCenter&) = delete;
    CallCenter& operator=(const CallCenter&) = delete;

    ChannelTexts& Texts() { return texts_; }
    const ChannelTexts& Texts() const { return texts_; }

    // --- Start-up steps, window thread, after the open and before the workers.
    // Reads "[Template]" and the "[FXO%d]" section of every FXO row.
    void LoadTrees();
    // Extension numbers of the FXS rows from "FXS_TEL".
    void LoadExtensions(const ProgramProfile& profile);
    // "Error_Prompt", "Trainning_Prompt" and the topics.
    void LoadQuiz();
    // The user-ID file named by "Authentica_File".
    void LoadUserIds();

    // --- Configuration hand-over (window thread); readers on any thread.
    std::shared_ptr<const TreeSet> Trees() const;
    void ReplaceTrees(TreeSet trees);
    std::shared_ptr<const std::vector<std::string>> UserIds() const;
    void ReplaceUserIds(std::vector<std::string> ids);
    std::shared_ptr<const std::vector<Topic>> Topics() const;
    void ReplaceTopics(std::vector<Topic> topics);
    // The FXS rows' extension numbers, by channel (other rows get none).
    void ReplaceExtensions(const std::array<std::string, kChannels>& numbers);
    bool ConfigFailed() const { return configFailed_.load(); }

    // Told of every finished call; set before the workers start, not owned.
    void SetRecordSink(CallRecordSink* sink) { recordSink_ = sink; }
    // Messages wait (or no longer wait): every FXS set with an extension
    // number is told, and told again when it hangs up. Any thread but the
    // engine's.
    void SetMessageWaiting(bool waiting);
    bool MessageWaiting() const { return messageWaiting_.load(); }
    // Close with calls up: every call that rang or was answered is logged as
    // ended by the console (window thread, before the engine closes).
    void EndCalls();

    // --- Engine callback side.
    void SetAudio(int channel, ChannelAudio* audio);
    // The operator's tools (any thread): a channel's audio object (null before
    // event 2 and for a channel out of range) and whether it is bridged or
    // ringing for a switch-over.
    ChannelAudio* AudioOf(int channel) const;
    bool IsBridged(int channel) const;
    // Ends the recordings of channels in voice mail: before the engine closes.
    void EndRecordings();
    // Any thread, the engine callback included: never blocks or allocates.
    // A full queue drops the event and counts it (DroppedEvents).
    void PushEvent(const ChannelEvent& event) { QueueEvent(event); }
    uint64_t DroppedEvents() const { return eventQueue_.Dropped(); }
    // Events 6 and 7: the handset and line texts at once, the bridge on EventWorker.
    void OnFxsOnhook(int channel);
    void OnFxsOffhook(int channel);
    void OnRecordBlock(int channel, const uint8_t* block);
    int OnPlayRequest(int channel);
    uint32_t LastResult() const { return lastResult_.load(); }
    void SetLastResult(uint32_t result) { lastResult_.store(result); }

    // --- Workers: one queue entry each; false when the queue was empty.
    bool RunNextEvent();
    bool PlayNext();
    // EventWorker and PromptPlayer, after a false: sleep until an event (a
    // prompt) is queued or WakeWorkers is called, or for kBusyRetry while
    // a busy channel's events (prompt) wait for its call lock.
    void WaitForEvents();
    void WaitForPlays();
    // Any thread: both waits return (the workers are told to stop).
    void WakeWorkers();
    static constexpr std::chrono::milliseconds kBusyRetry{5};
    // --- Window thread: one tick of the channel's 50 ms timer.
    void PromptTick(int channel);

    // Runs `look` on the channel's record under the call lock (views, tests).
    template <typename F> auto Inspect(int channel, F look) const {
        std::lock_guard lock(callMutex_[channel]);
        return look(static_cast<const ChannelCall&>(calls_[channel]));
    }

  private:
    // Any thread: queued for EventWorker (a full queue tells the feed of the
    // drop), or for PromptPlayer, and the worker woken.
    void QueueEvent(const ChannelEvent& event);
    void QueuePlay(int channel);

    // OnFxsOnhook/OnFxsOffhook: the set's hook state ("Hangup", "Offhook") in
    // the texts, and `kind` queued for EventWorker; no call lock.
    void OnHandset(int x, const char* state, EventKind kind);

    // EventWorker: the events set aside for busy channels that can run now.
    bool RunSetAside();
    // The call lock of channel c and, while it is bridged, of its partner
    // (a bridge's logic works on both records): both or neither, never waiting.
    using CallLocks =
        std::pair<std::unique_lock<std::recursive_mutex>, std::unique_lock<std::recursive_mutex>>;
    bool TryLockCall(int c, CallLocks& locks);
    void RunEvent(const ChannelEvent& event);

    // Part of the call logic; all run with the channel's call lock held.
    // The tree of the call on channel c (taken from the live trees at its start).
    const PortTree& CallTree(int c);
    // A prompt that did not load: one log line per file.
    void ReportUnplayable(int c, const std::string& file);
    void StartCall(int c);
    void DispatchKey(int c, char k);
    void Hangup(int c);
    void QueuePrompt(int c, const std::string& file, PromptFlags flags);
    // Service nodes ("Recording_Message", ...): enters the service; false for a wave file.
    bool EnterService(int c, const std::string& value);
    void SetUserStatus(int c, const std::string& status);
    void StopTimer(int c);
    ChannelAudio* Audio(int c) const { return audio_[c].load(); }
    bool PlayFinished(int c) const;
    std::string CallerNumber(int c) const { return texts_.Get(c).callerNumber; }
    std::string LineStatus(int c) const { return texts_.Get(c).lineStatus; }
    void SetLineStatus(int c, const std::string& status);
    void HandBackStar(int c);
    uint32_t Command(uint8_t cmd, int c, const void* in = nullptr, uint32_t inLen = 0);

    // The call log's record of the channel's call; all with the call lock held.
    void LogRing(int c);
    void LogAnswer(int c);
    void LogNode(int c, const std::string& key);
    void LogActivity(int c) { calls_[c].lastActivityMs = clock_.UtcMillis(); }
    void LogEnd(int c, const char* ending);
    void LogBridgeEnd(int c);

    // Menu (Part of the "Normal" service).
    void MenuKey(int c, char k);
    // Caller check.
    bool CallerListed(int c) const;
    void RootCheckFailed(int c);
    void NodeCheckFailed(int c);
    std::string RefusalSound() const; // Authenticate_Fail_Sound, else the error prompt
    // Voice mail.
    void VoiceMailKey(int c, char k);
    // A new message file and its recording; a failure is logged, leaves no
    // file and queues the error prompt.
    void StartRecording(int c);
    // RecStop on the channel; false (and logged) when the running
    // recording's writes failed.
    bool StopRecording(int c);
    void RecordingFailed(int c, const std::string& path, int error);
    // Quiz.
    void QuizKey(int c, char k);
    void QuizStep(int c);
    void LeaveQuiz(int c);
    // Switch-over.
    void SwitchOverKey(int c, char k);
    void SetOnhook(int x);
    void SetOffhook(int x);
    void SetUpBridge(int c, int e);
    void SendMessageWaiting(int x, bool waiting);
    void EndBridge(int c, int p);

    EnginePort& engine_;
    Scheduler& scheduler_;
    Clock& clock_;
    MessageSink& messages_;
    const ConfigFile& config_;

    ChannelTexts texts_;
    // Sized for the worst burst: every one of 240 channels starting a call
    // (one event), its caller pressing keys and hanging up at once, with room
    // to spare: 16 events per channel.
    static constexpr std::size_t kEventQueueCapacity = 4096;
    lc::platform::BoundedQueue<ChannelEvent> eventQueue_{kEventQueueCapacity};
    LockedQueue<int> playQueue_;
    lc::platform::WakeWord eventWake_; // an event queued, or WakeWorkers
    lc::platform::WakeWord playWake_;  // a prompt queued, or WakeWorkers
    std::array<std::atomic<ChannelAudio*>, kChannels> audio_{};
    std::atomic<uint32_t> lastResult_{0};
    std::atomic<bool> configFailed_{false};
    CallRecordSink* recordSink_ = nullptr;
    std::atomic<bool> messageWaiting_{false};
    // A message-waiting change reached the set while it was lifted.
    std::array<std::atomic<bool>, kChannels> indicationOwed_{};

    mutable std::array<std::recursive_mutex, kChannels> callMutex_; // the call lock of each channel
    std::array<ChannelCall, kChannels> calls_;
    // EventWorker only: events of channels whose lock was busy, in arrival order.
    std::array<std::deque<ChannelEvent>, kChannels> setAside_;
    int setAsideCount_ = 0;
    // What was logged once already, guarded by reportMutex_: prompt files
    // that did not load, channels that had no tree.
    std::mutex reportMutex_;
    std::set<std::string> reportedFiles_;
    std::bitset<kChannels> reportedNoTree_;

    mutable std::mutex configMutex_; // guards the four snapshot pointers below
    std::shared_ptr<const TreeSet> trees_;
    std::shared_ptr<const std::vector<std::string>> userIds_;
    std::shared_ptr<const std::vector<Topic>> topics_;
    std::string errorPrompt_; // "Error_Prompt", read at start-up
    std::string quizIntro_;   // "Trainning_Prompt", read at start-up
};

} // namespace ivr
