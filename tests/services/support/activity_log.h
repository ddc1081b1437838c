// SPDX-License-Identifier: Apache-2.0
// The console's activity lines for tests, collected from any thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "channel_texts.h"
#include "poll_until.h"

namespace ivr::test {

// The console's activity lines, "N text" with 1-based channels, as its feed
// thread delivers them.
class ActivityLog : public ConsoleObserver {
  public:
    void RowsChanged() override {}
    void ChannelChanged(int) override {}
    void Activity(int channel, const std::string& text) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::to_string(channel + 1) + " " + text);
    }
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool Has(const std::string& line) const {
        const auto lines = Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::string All() const {
        std::string all;
        for (const auto& l : Lines())
            all += l + "\n";
        return all;
    }
    // Waits (generous bound) for a line that starts with `prefix`.
    bool WaitFor(const std::string& prefix) const {
        return PollUntil(
            [&] {
                for (const auto& l : Lines())
                    if (l.starts_with(prefix))
                        return true;
                return false;
            },
            std::chrono::milliseconds(5));
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace ivr::test
