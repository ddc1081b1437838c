// SPDX-License-Identifier: Apache-2.0
// LineLog: lines that arrive over time (a program's standard output, the
// simulator's event lines), each stamped with the steady clock, and waits for
// a line that matches with generous time bounds.
//
// Threads: Append from a reader thread, the rest from the test thread; one
// lock guards the lines.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using Clock = std::chrono::steady_clock;

struct StampedLine {
    Clock::time_point at;
    std::string text;
};

class LineLog {
  public:
    void Append(std::string text);
    // No more lines will come (the source closed).
    void Close();

    size_t Size() const;
    std::vector<StampedLine> Lines() const;
    // The index of the first line at or after `from` for which `match` holds,
    // waiting up to `timeout`; nullopt on time-out or when the source closed.
    std::optional<size_t> WaitFor(const std::function<bool(const std::string&)>& match, size_t from,
                                  std::chrono::milliseconds timeout) const;
    // Shorthand: a line containing `text`.
    std::optional<size_t> WaitForText(const std::string& text, size_t from,
                                      std::chrono::milliseconds timeout) const;
    StampedLine At(size_t index) const;
    // The last `count` lines joined by newlines (failure reports).
    std::string Tail(size_t count) const;

  private:
    mutable std::mutex mutex_; // guards lines_ and closed_
    mutable std::condition_variable changed_;
    std::vector<StampedLine> lines_;
    bool closed_ = false;
};

} // namespace e2e
