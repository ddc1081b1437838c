// SPDX-License-Identifier: Apache-2.0
// A field shared between the tick, the timer thread, the signal thread and
// application commands without a lock: a relaxed atomic. Each field is read
// and written whole; no field's meaning depends on the order of writes to
// another, except where a comment says so.
#pragma once

#include <atomic>
#include <concepts>

namespace lc::engine {

template <class T> class Shared {
  public:
    constexpr Shared(T value = T{}) : value_(value) {}
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    T get() const { return value_.load(std::memory_order_relaxed); }
    void set(T value) { value_.store(value, std::memory_order_relaxed); }
    T exchange(T value) { return value_.exchange(value, std::memory_order_relaxed); }
    // A request flag: true once after it was set, and cleared then. While it
    // is clear this is a plain load, not a locked exchange (the tick asks
    // every frame).
    bool takeRequest() requires std::same_as<T, bool> { return get() && exchange(false); }
    bool replace(T expected, T desired) {
        return value_.compare_exchange_strong(expected, desired, std::memory_order_relaxed);
    }

  private:
    std::atomic<T> value_;
};

} // namespace lc::engine
