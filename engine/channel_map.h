// SPDX-License-Identifier: Apache-2.0
// Channel numbering: channels count the ports of all cards in discovery
// order; present ports get dense slot numbers in the same order. All
// per-channel tables are indexed by slot. Built at open, read-only after.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace lc::engine {

inline constexpr unsigned kMaxCards = 15;
inline constexpr unsigned kMapPortsPerCard = 16;
inline constexpr unsigned kMaxSlots = kMaxCards * kMapPortsPerCard; // 240
inline constexpr uint8_t kNoSlot = 0xFF;                            // channel map entry "none"

// Port types of driver command 2's reply.
enum : uint8_t { kPortTypeFxs = 1, kPortTypeFxo = 2 };

struct ChannelSlot {
    uint8_t card = 0;
    uint8_t port = 0; // 7 bits
    bool fxo = false;
};

class ChannelMap {
  public:
    // Appends one card with its driver port types (1 FXS, 2 FXO, other absent);
    // ports beyond the card's port count are ignored. At most kMaxCards.
    void addCard(unsigned ports, std::span<const uint8_t> portTypes);
    void clear();

    unsigned cardCount() const { return static_cast<unsigned>(portCounts_.size()); }
    unsigned portCount(unsigned card) const { return portCounts_[card]; }
    unsigned slotCount() const { return static_cast<unsigned>(slots_.size()); }
    const ChannelSlot& slot(unsigned index) const { return slots_[index]; }
    // Slot of a card's port, or kNoSlot.
    uint8_t slotOf(unsigned card, unsigned port) const { return map_[card * kMapPortsPerCard + port]; }

    // The walk of the dispatcher: subtract each card's port count while the
    // channel is not smaller; kNoSlot past the last card or for an absent port.
    uint8_t resolve(uint16_t channel) const;
    // Port index plus the port counts of all cards before the slot's card.
    uint16_t channelOf(unsigned slot) const;
    unsigned totalPorts() const;

  private:
    std::vector<unsigned> portCounts_;
    std::vector<ChannelSlot> slots_;
    std::array<uint8_t, kMaxSlots> map_ = FilledMap();
    static constexpr std::array<uint8_t, kMaxSlots> FilledMap() {
        std::array<uint8_t, kMaxSlots> m{};
        m.fill(kNoSlot);
        return m;
    }
};

} // namespace lc::engine
