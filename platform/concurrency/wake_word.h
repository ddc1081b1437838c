// SPDX-License-Identifier: Apache-2.0
// A wake-up for one waiting thread that any thread, the real-time tick
// included, can give without taking a lock: a futex word. notify() is one
// atomic exchange, plus a futex wake only when the waiter is asleep in the
// kernel; it never blocks. A condition variable's notify would take its
// internal mutex, which has no priority inheritance, so a preempted waiter
// could hold up the tick. The word stays set until the waiter takes it, so a
// notify that comes before the wait is not lost; wakes between two waits
// coalesce.
//
// Threads: notify() from any thread; wait() and waitFor() from one thread.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace lc::platform {

class WakeWord {
  public:
    void notify() {
        if (word_.exchange(kSet, std::memory_order_release) == kSleeping)
            Futex(FUTEX_WAKE_PRIVATE, 1, nullptr);
    }

    // Returns once notify() was called since the last return.
    void wait() {
        while (!waitOnce(nullptr)) {
        }
    }

    // As wait(), but gives up after `timeout`: false when nothing came.
    bool waitFor(std::chrono::nanoseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::nanoseconds::zero())
                return take();
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            const timespec relative{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
            if (waitOnce(&relative))
                return true;
        }
    }

  private:
    static constexpr uint32_t kClear = 0, kSet = 1, kSleeping = 2;

    // Takes a pending notify, or announces the sleep and sleeps once (until
    // a notify, the time-out or a spurious wake-up); true when a notify was taken.
    bool waitOnce(const timespec* timeout) {
        if (take())
            return true;
        uint32_t expected = kClear;
        if (!word_.compare_exchange_strong(expected, kSleeping, std::memory_order_acquire) &&
            expected == kSet)
            return take();
        Futex(FUTEX_WAIT_PRIVATE, kSleeping, timeout);
        expected = kSleeping;
        word_.compare_exchange_strong(expected, kClear, std::memory_order_relaxed);
        return take();
    }
    bool take() {
        uint32_t expected = kSet;
        return word_.compare_exchange_strong(expected, kClear, std::memory_order_acquire);
    }
    void Futex(int op, uint32_t value, const timespec* timeout) {
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), op, value, timeout, nullptr, 0);
    }

    std::atomic<uint32_t> word_{kClear};
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a futex word is 32 bits");
};

} // namespace lc::platform
