// The headless host's clock, message boxes and activity log.
#pragma once

#include <cstdio>
#include <mutex>

#include "channel_texts.h"
#include "messages.h"
#include "scheduler.h"

namespace ivr {

// Local time of the system clock.
class SystemClock : public Clock {
  public:
    LocalTime Now() override;
};

// Message boxes as lines on standard error: "ivrdesk: warning: text".
// Questions are answered Cancel, so nothing is changed without an operator.
class LogMessages : public MessageSink {
  public:
    explicit LogMessages(std::FILE* out) : out_(out) {}
    MessageAnswer Show(const std::string& text, MessageIcon icon, MessageButtons buttons) override;

  private:
    std::mutex mutex_; // one line at a time
    std::FILE* out_;
};

// One line per event acted on: "hh:mm:ss ch N text", channels 1-based.
// Called on the console's feed thread, which alone waits when the output
// is not read.
class LogActivity : public ConsoleObserver {
  public:
    LogActivity(std::FILE* out, Clock& clock) : out_(out), clock_(clock) {}
    void RowsChanged() override {}
    void ChannelChanged(int) override {}
    void Activity(int channel, const std::string& text) override;
    // "ivrdesk: text".
    void Notice(const std::string& text) override;

  private:
    std::mutex mutex_; // one line at a time
    std::FILE* out_;
    Clock& clock_;
};

} // namespace ivr
