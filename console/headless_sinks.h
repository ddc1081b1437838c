// SPDX-License-Identifier: Apache-2.0
// The headless host's clock, log lines, message boxes and activity log.
#pragma once

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "channel_texts.h"
#include "messages.h"
#include "scheduler.h"

namespace ivr {

// Local time of the system clock; stamps are its seconds since 1970.
class SystemClock : public Clock {
  public:
    LocalTime Now() override;
    int64_t Stamp() override;
    LocalTime LocalAt(int64_t stamp) override;
};

// Syslog priorities of the lines.
enum class LogPriority { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// Whether the descriptor is the journal stream that $JOURNAL_STREAM names
// ("device:inode" of the service manager's log socket).
bool IsJournalStream(int fd);

// The start of a log line: for the journal "<p>" (its priority; the journal
// keeps the time itself), else "YYYY-MM-DD HH:MM:SS +hhmm " in local time.
std::string LinePrefix(bool journal, LogPriority priority, std::time_t now);

// One stream of whole log lines, each with its prefix, flushed at once.
// Any thread.
class LogStream {
  public:
    explicit LogStream(std::FILE* out);
    // One line; flushed at once unless `flush` is false (then by Flush).
    void Write(LogPriority priority, const std::string& text, bool flush = true);
    void Flush();

  private:
    std::mutex mutex_; // one line at a time
    std::FILE* out_;
    bool journal_;
};

// Message boxes as log lines: "ivrdesk: warning: text". Questions are
// answered Cancel, so nothing is changed without an operator.
class LogMessages : public MessageSink {
  public:
    explicit LogMessages(LogStream& log) : log_(log) {}
    MessageAnswer Show(const std::string& text, MessageIcon icon, MessageButtons buttons) override;
    // "ivrdesk: line", as a warning.
    void Detail(const std::string& line) override;

  private:
    LogStream& log_;
};

// One line per event acted on: "ch N text", channels 1-based.
// Called on the console's feed thread, which alone waits when the output
// is not read.
class LogActivity : public ConsoleObserver {
  public:
    explicit LogActivity(LogStream& log) : log_(log) {}
    void RowsChanged() override {}
    void ChannelChanged(int) override {}
    // Activity lines are written together after each delivery (one write for
    // a batch rather than one per line).
    void Activity(int channel, const std::string& text) override;
    void LinesDelivered() override { log_.Flush(); }
    // "ivrdesk: text".
    void Notice(const std::string& text) override;

  private:
    LogStream& log_;
};

} // namespace ivr
