// A wake-up for one waiting worker that the real-time tick can give without
// taking any lock: a futex word. notify() sets the word and wakes the waiter
// (one atomic exchange, and a futex wake only when the word was clear); it
// never blocks. A condition variable's notify would take its internal mutex,
// which has no priority inheritance, so a preempted waiter could hold up the
// tick. The word stays set until the waiter takes it, so a notify that comes
// before the wait is not lost; wakes between two waits coalesce.
//
// Threads: notify() from any thread; wait() from the one worker.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace lc::audio {

class WakeWord {
  public:
    void notify() {
        if (word_.exchange(1, std::memory_order_release) == 0)
            syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr,
                    0);
    }
    // Returns once notify() was called since the last return.
    void wait() {
        while (word_.exchange(0, std::memory_order_acquire) == 0)
            syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr,
                    0);
    }

  private:
    std::atomic<uint32_t> word_{0};
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a futex word is 32 bits");
};

} // namespace lc::audio
