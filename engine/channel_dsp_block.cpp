// SPDX-License-Identifier: Apache-2.0
#include "channel_dsp_block.h"

#include <new>

namespace lc::engine {

// Frees the memory only, with the alignment it was allocated with; clear() has run the destructors
// by then.
void ChannelDspBlock::Release::operator()(ChannelDsp* p) const {
    ::operator delete (p, std::align_val_t{alignof(ChannelDsp)});
}

void ChannelDspBlock::create(const ChannelMap& map, std::string_view country, uint32_t blockSize,
                             bool linearBlocks) {
    // Also brings count_ back to 0, where the loop below starts.
    clear();
    const std::size_t slots = map.slotCount();
    buffers_ = std::make_unique<uint8_t[]>(2 * slots * std::size_t{blockSize});
    storage_.reset(static_cast<ChannelDsp*>(
        ::operator new (slots * sizeof(ChannelDsp), std::align_val_t{alignof(ChannelDsp)})));
    objects_ = storage_.get();
    for (; count_ < slots; ++count_) {
        // With 80-byte blocks, slot 3 plays from offset 480 and records from 560.
        uint8_t* play = buffers_.get() + 2 * count_ * blockSize;
        // count_ goes up only after a constructor returns, so if one throws, clear() destroys just
        // the finished objects.
        new (objects_ + count_) ChannelDsp(map.slot(static_cast<unsigned>(count_)), country,
                                           {play, blockSize}, {play + blockSize, blockSize}, linearBlocks);
    }
}

void ChannelDspBlock::clear() {
    // Objects go before their storage and before the buffers their spans point into; a second call
    // finds nothing to do.
    while (count_ > 0)
        objects_[--count_].~ChannelDsp();
    objects_ = nullptr;
    storage_.reset();
    buffers_.reset();
}

} // namespace lc::engine
