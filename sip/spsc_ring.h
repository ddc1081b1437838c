// SPDX-License-Identifier: Apache-2.0
// spsc_ring.h: a fixed ring of N slots between one producer thread and one
// consumer thread, without locks: the producer owns tail_, the consumer head_.
// A full ring refuses the slot (the producer drops it), so neither side waits
// and nothing is allocated after construction.
#ifndef SIP_SPSC_RING_H
#define SIP_SPSC_RING_H

#include <array>
#include <atomic>
#include <cstddef>

namespace sipcard {

template <class T, size_t N> class SpscRing {
    static_assert(N >= 2 && (N & (N - 1)) == 0, "N is a power of two");

  public:
    // Producer thread only; false when the ring is full.
    bool push(const T& value) {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == N)
            return false;
        slots_[tail % N] = value;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }
    // Consumer thread only; false when the ring is empty.
    bool pop(T& value) {
        const size_t head = head_.load(std::memory_order_relaxed);
        if (tail_.load(std::memory_order_acquire) == head)
            return false;
        value = slots_[head % N];
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

  private:
    std::array<T, N> slots_{};
    alignas(64) std::atomic<size_t> head_{0};
    alignas(64) std::atomic<size_t> tail_{0};
};

} // namespace sipcard

#endif
