// SPDX-License-Identifier: Apache-2.0
// The per-channel texts of the channel list and the strings the services read
// back: port type, line status, caller ID, user status, handset text, caller
// number and event time. A window only mirrors them.
//
// Threads: written by the engine callback, the workers and the window thread.
// Every text lives in a fixed slot (FixedText), so the engine callback stores
// texts without allocating; one leaf lock guards the slots and is held only
// to copy bytes (never across I/O, an allocation or a call out).
//
// The observer is never called from the engine callback: the callback's
// setters mark the channel changed and Activity queues its line in a bounded
// ring, and Deliver (the console's feed thread) tells the observer. A ring
// that is full (the observer stalls, for example on a standard output that
// nobody reads) drops the new line and counts it; the next Deliver that
// empties the ring reports the count once.
//
// The observer pointer is guarded by a leaf lock held only to read or swap
// it; a call to the observer is counted while it runs, not made under a lock,
// so a delivery that writes to a stalled output holds no other thread up.
// SetObserver returns once no call to the previous observer is in progress,
// after which the caller may destroy it.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bounded_queue.h"
#include "fixed_text.h"
#include "scheduler.h"
#include "thread_safety.h"
#include "wake_word.h"

namespace ivr {

inline constexpr int kChannels = 256;

struct ChannelView {
    std::string portType;   // "FXS", "FXO" or "NULL"; empty for no row
    std::string lineStatus; // " Line Status": "UnReady", "Hangup", "Offhook", "Ringing", "UnKnow"
    std::string callId;     // "CallID": "number/name|time"
    std::string userStatus; // "User Status": service the call is in, or empty
    std::string handset;    // FXS handset text: "Hangup" or "Offhook"
    std::string callerNumber;
    std::string callerName;
    std::string eventTime; // "MMDDhhmmss" of the channel's latest event (not set by Update)
    std::string extension; // FXS extension number from the program profile
};

// Told of every change; called from the console's feed thread for changes
// made by the engine callback and from the changing thread otherwise (any
// thread, possibly with the call lock held): it must not call back into the
// console. A Qt model queues the notification to its own thread.
class ConsoleObserver {
  public:
    virtual ~ConsoleObserver() = default;
    virtual void RowsChanged() = 0;
    virtual void ChannelChanged(int channel) = 0;
    // One line per event acted on: "line Offhook", "key 5", "prompt start /a.wav" ...
    virtual void Activity(int channel, const std::string& text) = 0;
    // A console notice, for example how many activity lines were dropped.
    virtual void Notice(const std::string&) {}
    // The feed thread, after the Activity calls of one delivery: the lines
    // told since the last call may be written out together.
    virtual void LinesDelivered() {}
};

class ChannelTexts {
  public:
    // Activity lines the ring holds while the observer is behind.
    static constexpr std::size_t kActivityLines = 1024;
    // Longest activity line kept, in characters.
    static constexpr std::size_t kActivityTextMax = 255;

    ChannelTexts();

    // Any thread but an observer call (it would wait for itself): the
    // observer from now on (null: none). Waits for the calls to an observer
    // that are in progress, the feed thread's delivery among them.
    void SetObserver(ConsoleObserver* observer) LC_EXCLUDES(observerMutex_);

    // Event 1: one row per port with its type.
    void SetRows(const std::vector<std::string>& portTypes);
    // Close: all rows deleted.
    void ClearRows();
    int Rows() const;

    ChannelView Get(int channel) const;
    // The row's port type is "FXS"; no allocation (the engine callback asks).
    bool IsFxs(int channel) const;
    // Applies `change` to a copy and stores the fields it changed; tells the
    // observer. Not for the engine callback (it allocates).
    void Update(int channel, const std::function<void(ChannelView&)>& change);

    // Engine callback side: no allocation, the observer is told by Deliver.
    void SetLineStatus(int channel, std::string_view status, bool clearCallId);
    void SetCallerId(int channel, std::string_view callId, std::string_view number, std::string_view name);
    // The set's hook state, shown as its handset text and its line status.
    void SetHandset(int channel, std::string_view state);
    // Every event: the time of the channel's latest event, as the clock's raw
    // stamp (formatted by Get on the reading thread); no lock, no notification.
    void SetEventTime(int channel, int64_t stamp);
    // Before the engine opens: the clock that turns event stamps into local time.
    void SetClock(Clock* clock) { clock_ = clock; }

    // Any thread: one activity line for the observer, queued for Deliver.
    void Activity(int channel, std::string_view text);

    // The feed thread: tells the observer of the channels changed and the
    // lines queued since the last call. False when there was nothing.
    bool Deliver();
    // The feed thread, after a false Deliver: sleeps until a text changes, a
    // line is queued or Wake is called.
    void WaitForNews() { news_.wait(); }
    // Any thread, the engine callback included: the feed thread's wait returns.
    void Wake() { news_.notify(); }
    uint64_t DroppedLines() const { return lines_.Dropped(); }
    // The feed thread: a notice for the observer at once.
    void Notice(const std::string& text);

  private:
    // The observer for the calls of one scope, counted as in use meanwhile;
    // false when there is none.
    class ObserverUse {
      public:
        explicit ObserverUse(ChannelTexts& texts);
        ~ObserverUse();
        ObserverUse(const ObserverUse&) = delete;
        ObserverUse& operator=(const ObserverUse&) = delete;
        explicit operator bool() const { return observer_ != nullptr; }
        ConsoleObserver* operator->() const { return observer_; }

      private:
        ChannelTexts& texts_;
        ConsoleObserver* observer_;
    };

    struct Slot {
        FixedText<8> portType;
        FixedText<16> lineStatus;
        FixedText<144> callId; // number (63) / name (63) | time (8)
        FixedText<32> userStatus;
        FixedText<16> handset;
        FixedText<64> callerNumber;
        FixedText<64> callerName;
        FixedText<32> extension;
    };
    struct Line {
        int channel;
        FixedText<kActivityTextMax + 1> text;
    };
    static ChannelView ToView(const Slot& slot);
    Slot Copy(int channel) const;
    void MarkChanged(int channel);

    mutable lc::Mutex mutex_; // held only to copy bytes
    std::array<Slot, kChannels> slots_ LC_GUARDED_BY(mutex_){};
    int rows_ LC_GUARDED_BY(mutex_) = 0;
    lc::Mutex observerMutex_; // leaf: held only to read or swap the pointer and the count
    ConsoleObserver* observer_ LC_GUARDED_BY(observerMutex_) = nullptr;
    int observerCalls_ LC_GUARDED_BY(observerMutex_) = 0; // ObserverUse scopes in progress
    std::condition_variable_any observerIdle_;            // observerCalls_ went to 0
    std::array<std::atomic<bool>, kChannels> changed_{};
    std::array<std::atomic<int64_t>, kChannels> eventStamps_{}; // 0: no event yet
    Clock* clock_ = nullptr;                                    // set before the engine opens
    lc::platform::BoundedQueue<Line> lines_;
    lc::platform::WakeWord news_;  // a channel marked changed, a line queued, or Wake
    uint64_t droppedReported_ = 0; // feed thread
};

} // namespace ivr
