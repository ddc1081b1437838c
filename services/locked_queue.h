// SPDX-License-Identifier: Apache-2.0
// A first-in first-out queue safe for any number of pushing and popping threads.
#pragma once

#include <deque>
#include <mutex>
#include <optional>

namespace ivr {

template <typename T> class LockedQueue {
  public:
    void Push(T value) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(value));
    }
    bool Empty() {
        std::lock_guard lock(mutex_);
        return items_.empty();
    }
    std::optional<T> Pop() {
        std::lock_guard lock(mutex_);
        if (items_.empty())
            return std::nullopt;
        T front = std::move(items_.front());
        items_.pop_front();
        return front;
    }

  private:
    std::mutex mutex_; // guards items_; held only inside these methods
    std::deque<T> items_;
};

} // namespace ivr
