// SPDX-License-Identifier: Apache-2.0
#include "headless_sinks.h"

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include "caller_text.h"

namespace ivr {

// Supplies the headless host's clock and turns messages and activity into log lines. The two sinks
// build their text and pass it to a LogStream, which adds a prefix whose form is chosen once at
// construction and writes the line under its mutex. Activity lines may wait in the stdio buffer,
// while the other lines are flushed at once.
LocalTime SystemClock::Now() {
    return LocalAt(Stamp());
}

int64_t SystemClock::Stamp() {
    return std::time(nullptr);
}

LocalTime SystemClock::LocalAt(int64_t stamp) {
    const auto when = static_cast<std::time_t>(stamp);
    std::tm t{};
    localtime_r(&when, &t);
    // tm_mon counts from 0, so January becomes 1.
    return LocalTime{t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

bool IsJournalStream(int fd) {
    const char* stream = std::getenv("JOURNAL_STREAM");
    struct stat st {};
    if (!stream || fstat(fd, &st) != 0)
        return false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2)
        return false;
    // The variable is inherited even when the output is redirected, so its presence alone proves
    // nothing: both numbers must match the descriptor itself. Output sent to a file therefore gets
    // dated lines.
    return st.st_dev == device && st.st_ino == inode;
}

std::string LinePrefix(bool journal, LogPriority priority, std::time_t now) {
    if (journal)
        return "<" + std::to_string(static_cast<int>(priority)) + ">";
    std::tm t{};
    localtime_r(&now, &t);
    char stamp[48];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S %z ", &t);
    return stamp;
}

LogStream::LogStream(std::FILE* out) : out_(out), journal_(IsJournalStream(fileno(out))) {}

void LogStream::Write(LogPriority priority, const std::string& text, bool flush) {
    // Built before the lock is taken, so threads wait for each other only during the output
    // itself.
    const std::string line = LinePrefix(journal_, priority, std::time(nullptr)) + text + "\n";
    std::lock_guard lock(mutex_);
    std::fputs(line.c_str(), out_);
    if (flush)
        std::fflush(out_);
}

void LogStream::Flush() {
    std::lock_guard lock(mutex_);
    std::fflush(out_);
}

MessageAnswer LogMessages::Show(const std::string& text, MessageIcon icon, MessageButtons buttons) {
    const char* kind = icon == MessageIcon::Warning    ? "warning"
                       : icon == MessageIcon::Error    ? "error"
                       : icon == MessageIcon::Question ? "question"
                       : icon == MessageIcon::Plain    ? "message"
                                                       : "information";
    const LogPriority priority = icon == MessageIcon::Warning ? LogPriority::Warning
                                 : icon == MessageIcon::Error ? LogPriority::Error
                                                              : LogPriority::Notice;
    log_.Write(priority, std::string("ivrdesk: ") + kind + ": " + WithoutControls(text));
    // The buttons alone decide the answer, whatever the icon.
    return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
}

void LogMessages::Detail(const std::string& line) {
    log_.Write(LogPriority::Warning, "ivrdesk: " + WithoutControls(line));
}

void LogActivity::Activity(int channel, const std::string& text) {
    // Channel 0 is logged as "ch 1". Passing false leaves the line buffered until LinesDelivered
    // or a later flushing write to the same stream.
    log_.Write(LogPriority::Info, "ch " + std::to_string(channel + 1) + " " + WithoutControls(text), false);
}

void LogActivity::Notice(const std::string& text) {
    log_.Write(LogPriority::Notice, "ivrdesk: " + WithoutControls(text));
}

} // namespace ivr
