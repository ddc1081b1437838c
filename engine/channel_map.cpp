// SPDX-License-Identifier: Apache-2.0
#include "channel_map.h"

namespace lc::engine {

void ChannelMap::addCard(unsigned ports, std::span<const uint8_t> portTypes) {
    if (portCounts_.size() >= kMaxCards)
        return;
    unsigned card = static_cast<unsigned>(portCounts_.size());
    // Counts absent ports too, so they use up channel numbers without getting a slot.
    portCounts_.push_back(ports);
    for (unsigned p = 0; p < ports && p < kMapPortsPerCard; ++p) {
        uint8_t type = p < portTypes.size() ? portTypes[p] : 0;
        if (type != kPortTypeFxs && type != kPortTypeFxo)
            continue;
        // Taken before the push_back, so it is the index of the new slot. At most 240 slots exist,
        // so none collides with kNoSlot.
        map_[card * kMapPortsPerCard + p] = static_cast<uint8_t>(slots_.size());
        slots_.push_back({static_cast<uint8_t>(card), static_cast<uint8_t>(p), type == kPortTypeFxo});
    }
}

void ChannelMap::clear() {
    portCounts_.clear();
    slots_.clear();
    // Old entries would otherwise point to slots that are gone.
    map_ = FilledMap();
}

uint8_t ChannelMap::resolve(uint16_t channel) const {
    unsigned rest = channel;
    unsigned card = 0;
    // With cards of 4 and 8 ports, channel 6 becomes port 2 of card 1, while channel 12 runs past
    // the last card and gives kNoSlot.
    while (card < portCounts_.size() && rest >= portCounts_[card])
        rest -= portCounts_[card++];
    if (card >= portCounts_.size())
        return kNoSlot;
    return slotOf(card, rest);
}

// The reverse of resolve(): port 2 of card 1 after a 4-port card is channel 6. The slot must be
// below slotCount(), as it is not checked.
uint16_t ChannelMap::channelOf(unsigned slot) const {
    const ChannelSlot& s = slots_[slot];
    unsigned channel = s.port;
    for (unsigned c = 0; c < s.card; ++c)
        channel += portCounts_[c];
    return static_cast<uint16_t>(channel);
}

// Includes absent ports, so it can exceed slotCount().
unsigned ChannelMap::totalPorts() const {
    unsigned total = 0;
    for (unsigned n : portCounts_)
        total += n;
    return total;
}

} // namespace lc::engine
