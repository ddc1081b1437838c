// SPDX-License-Identifier: Apache-2.0
// A fixed ring of recorded blocks handed from the engine's tick to the record
// worker. Sized once (RecStart); push and pop copy one block and never allocate.
//
// Threads: guarded by the owning object's state lock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace lc::audio {

class BlockQueue {
  public:
    BlockQueue() = default;
    BlockQueue(uint32_t blockSize, uint32_t capacity)
        : storage_(size_t{blockSize} * capacity), blockSize_(blockSize), capacity_(capacity) {}

    // Copies one block (bytes past `src.size()` are mu-law silence). A full
    // queue (the worker stalled for the whole capacity) drops the new block
    // and gives false.
    bool push(std::span<const uint8_t> src) {
        if (capacity_ == 0 || count_ == capacity_)
            return false;
        uint8_t* slot = &storage_[size_t{(head_ + count_) % capacity_} * blockSize_];
        const size_t n = std::min<size_t>(src.size(), blockSize_);
        std::memcpy(slot, src.data(), n);
        std::memset(slot + n, 0xFF, blockSize_ - n);
        ++count_;
        return true;
    }

    // Moves the oldest block into `dest` (blockSize bytes); false when empty.
    bool pop(std::span<uint8_t> dest) {
        if (count_ == 0)
            return false;
        std::memcpy(dest.data(), &storage_[size_t{head_} * blockSize_],
                    std::min<size_t>(dest.size(), blockSize_));
        head_ = (head_ + 1) % capacity_;
        --count_;
        return true;
    }

  private:
    std::vector<uint8_t> storage_;
    uint32_t blockSize_ = 0; // bytes
    uint32_t capacity_ = 0;  // blocks
    uint32_t head_ = 0;
    uint32_t count_ = 0;
};

} // namespace lc::audio
