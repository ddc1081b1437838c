// SPDX-License-Identifier: Apache-2.0
// A bounded first-in first-out queue for any number of pushing and popping
// threads that never blocks and never allocates after construction: each
// cell carries a sequence number that tells producers and consumers whose
// turn it is (the classic bounded multi-producer multi-consumer ring). A push
// onto a full queue fails at once and is counted; the caller decides what a
// lost item means.
//
// T must be trivially copyable (it is copied in and out of the cells).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>

namespace lc::platform {

template <typename T> class BoundedQueue {
    static_assert(std::is_trivially_copyable_v<T>, "cells are copied bytewise");

  public:
    // capacity: rounded up to a power of two, at least 2.
    explicit BoundedQueue(std::size_t capacity) : mask_(RoundUp(capacity) - 1), cells_(new Cell[mask_ + 1]) {
        for (std::size_t i = 0; i <= mask_; ++i)
            cells_[i].sequence.store(i, std::memory_order_relaxed);
    }
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    // Any thread. False (and counted) when the queue is full.
    bool Push(const T& value) {
        std::size_t pos = tail_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[pos & mask_];
            const std::size_t seq = cell.sequence.load(std::memory_order_acquire);
            const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
            if (diff == 0) {
                if (tail_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    cell.value = value;
                    cell.sequence.store(pos + 1, std::memory_order_release);
                    return true;
                }
            } else if (diff < 0) {
                dropped_.fetch_add(1, std::memory_order_relaxed);
                return false;
            } else {
                pos = tail_.load(std::memory_order_relaxed);
            }
        }
    }

    // Any thread. Empty when nothing is queued.
    std::optional<T> Pop() {
        std::size_t pos = head_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[pos & mask_];
            const std::size_t seq = cell.sequence.load(std::memory_order_acquire);
            const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos + 1);
            if (diff == 0) {
                if (head_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    T value = cell.value;
                    cell.sequence.store(pos + mask_ + 1, std::memory_order_release);
                    return value;
                }
            } else if (diff < 0) {
                return std::nullopt;
            } else {
                pos = head_.load(std::memory_order_relaxed);
            }
        }
    }

    std::size_t Capacity() const { return mask_ + 1; }
    // Any thread: true when nothing was queued at the moment of the call; a
    // hint only, as other threads may push or pop right after.
    bool LooksEmpty() const {
        return head_.load(std::memory_order_relaxed) == tail_.load(std::memory_order_relaxed);
    }
    // Pushes refused because the queue was full, since construction.
    uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

  private:
    struct Cell {
        std::atomic<std::size_t> sequence{0};
        T value{};
    };
    static std::size_t RoundUp(std::size_t n) {
        std::size_t size = 2;
        while (size < n)
            size *= 2;
        return size;
    }

    const std::size_t mask_;
    std::unique_ptr<Cell[]> cells_;
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
    std::atomic<uint64_t> dropped_{0};
};

} // namespace lc::platform
