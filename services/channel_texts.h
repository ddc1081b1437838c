// The per-channel texts of the channel list and the strings the services read
// back: port type, line status, caller ID, user status, handset text, caller
// number and event time. A window only mirrors them.
//
// Threads: written by the engine callback, the workers and the window thread;
// one leaf lock guards all texts (nothing else is called while it is held,
// except that the observer is told after the lock is released).
#pragma once

#include <array>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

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
    std::string eventTime; // "MMDDhhmmss" of the channel's latest event
    std::string extension; // FXS extension number from the program profile
};

// Told of every change; called from any thread, without internal locks of
// the texts held but possibly with the call lock held: it must not call back
// into the console. A Qt model queues the notification to its own thread.
class ConsoleObserver {
  public:
    virtual ~ConsoleObserver() = default;
    virtual void RowsChanged() = 0;
    virtual void ChannelChanged(int channel) = 0;
    // One line per event acted on: "line Offhook", "key 5", "prompt start /a.wav" ...
    virtual void Activity(int channel, const std::string& text) = 0;
};

class ChannelTexts {
  public:
    void SetObserver(ConsoleObserver* observer) { observer_ = observer; }

    // Event 1: one row per port with its type.
    void SetRows(const std::vector<std::string>& portTypes);
    // Close: all rows deleted.
    void ClearRows();
    int Rows() const;

    ChannelView Get(int channel) const;
    // Applies `change` under the lock and tells the observer.
    void Update(int channel, const std::function<void(ChannelView&)>& change);

    // Every event: the time of the channel's latest event; no notification.
    void SetEventTime(int channel, const std::string& time);

    void Activity(int channel, const std::string& text) const {
        if (observer_)
            observer_->Activity(channel, text);
    }

  private:
    mutable std::mutex mutex_; // guards views_ and rows_
    std::array<ChannelView, kChannels> views_{};
    int rows_ = 0;
    ConsoleObserver* observer_ = nullptr; // set before the engine opens
};

} // namespace ivr
