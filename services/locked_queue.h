// SPDX-License-Identifier: Apache-2.0
// A first-in first-out queue safe for any number of pushing and popping threads.
#pragma once

#include <deque>
#include <optional>

#include "thread_safety.h"

namespace ivr {

template <typename T> class LockedQueue {
  public:
    void Push(T value) {
        lc::MutexLock lock(mutex_);
        items_.push_back(std::move(value));
    }
    bool Empty() {
        lc::MutexLock lock(mutex_);
        return items_.empty();
    }
    std::optional<T> Pop() {
        lc::MutexLock lock(mutex_);
        if (items_.empty())
            return std::nullopt;
        T front = std::move(items_.front());
        items_.pop_front();
        return front;
    }

  private:
    lc::Mutex mutex_; // held only inside these methods
    std::deque<T> items_ LC_GUARDED_BY(mutex_);
};

} // namespace ivr
