// SPDX-License-Identifier: Apache-2.0
#include "line_log.h"

namespace e2e {

// Collects lines from one thread and lets another wait for a match, with one mutex over the lines
// and the closed flag. Append and Close change that state under the lock and notify after
// releasing it, so a woken waiter need not block on the notifier.
void LineLog::Append(std::string text) {
    {
        std::lock_guard lock(mutex_);
        lines_.push_back({Clock::now(), std::move(text)});
    }
    changed_.notify_all();
}

void LineLog::Close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

size_t LineLog::Size() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
}

std::vector<StampedLine> LineLog::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

StampedLine LineLog::At(size_t index) const {
    std::lock_guard lock(mutex_);
    return index < lines_.size() ? lines_[index] : StampedLine{};
}

// `match` runs with the lock held, so it must not call back into this log.
std::optional<size_t> LineLog::WaitFor(const std::function<bool(const std::string&)>& match, size_t from,
                                       std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    std::unique_lock lock(mutex_);
    // Kept across wake-ups, so each line is tested only once.
    size_t next = from;
    for (;;) {
        for (; next < lines_.size(); ++next)
            if (match(lines_[next].text))
                return next;
        // Lines can arrive just as the wait times out, hence one last scan before giving up.
        if (closed_ || changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
            for (; next < lines_.size(); ++next)
                if (match(lines_[next].text))
                    return next;
            return std::nullopt;
        }
    }
}

std::optional<size_t> LineLog::WaitForText(const std::string& text, size_t from,
                                           std::chrono::milliseconds timeout) const {
    return WaitFor([&](const std::string& line) { return line.find(text) != std::string::npos; }, from,
                   timeout);
}

std::string LineLog::Tail(size_t count) const {
    std::lock_guard lock(mutex_);
    std::string out;
    // Comparing first avoids unsigned wrap-around: 3 lines with count 20 start at 0, 10 lines with
    // count 4 at 6.
    for (size_t i = lines_.size() > count ? lines_.size() - count : 0; i < lines_.size(); ++i)
        out += lines_[i].text + "\n";
    return out;
}

} // namespace e2e
