// SPDX-License-Identifier: Apache-2.0
// A card source of `cards` identical cards that replay the same card messages
// (each card of type Card, built from the messages), for the benchmarks that
// drive the engine without a driver. Benchmark code only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "card_source.h"

namespace bench {

template <class Card> class ReplayCardSource final : public lc::platform::CardSource {
  public:
    // `messages` outlives the source.
    ReplayCardSource(const std::vector<std::vector<uint8_t>>& messages, unsigned cards)
        : messages_(messages), cards_(cards) {}
    uint32_t lock() override { return 0; }
    void unlock() override {}
    uint32_t openCards(std::size_t, std::vector<std::unique_ptr<lc::platform::CardDevice>>& cards) override {
        for (unsigned c = 0; c < cards_; ++c)
            cards.push_back(std::make_unique<Card>(messages_));
        return 0;
    }

  private:
    const std::vector<std::vector<uint8_t>>& messages_;
    const unsigned cards_;
};

} // namespace bench
