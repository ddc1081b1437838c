// SPDX-License-Identifier: Apache-2.0
// The tick's signal processing state of every channel in one block: the
// ChannelDsp objects side by side in slot order, which is the order the tick
// walks the cards' ports, and their play and record buffers in one second
// area in the same order. A tick then reads memory forward instead of
// jumping between separate allocations. Created at open before any thread
// runs and cleared at close after every thread has stopped; in between the
// objects are the tick's (Channel::dsp points into the block).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "channel_dsp.h"
#include "channel_map.h"

namespace lc::engine {

class ChannelDspBlock {
  public:
    ChannelDspBlock() = default;
    ~ChannelDspBlock() { clear(); }
    ChannelDspBlock(const ChannelDspBlock&) = delete;
    ChannelDspBlock& operator=(const ChannelDspBlock&) = delete;

    // One ChannelDsp per slot of map (blockSize bytes per play/record
    // block; linearBlocks: block format 0). Replaces any earlier block.
    void create(const ChannelMap& map, std::string_view country, uint32_t blockSize, bool linearBlocks);
    void clear();

    std::size_t size() const { return count_; }
    ChannelDsp& operator[](std::size_t slot) { return objects_[slot]; }

  private:
    struct Release {
        void operator()(ChannelDsp* p) const;
    };
    std::unique_ptr<uint8_t[]> buffers_;           // play then record block of each slot
    std::unique_ptr<ChannelDsp, Release> storage_; // raw storage of the objects
    ChannelDsp* objects_ = nullptr;
    std::size_t count_ = 0;
};

} // namespace lc::engine
