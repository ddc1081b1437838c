// SPDX-License-Identifier: Apache-2.0
// ulaw_table.h: G.711 mu-law decoding by table for the card's audio frames,
// every entry made by spandsp's decoder once at start-up, so the card expands
// each sample with one load.
#ifndef SIM_ULAW_TABLE_H
#define SIM_ULAW_TABLE_H

#include <array>
#include <cstdint>

namespace sim {

namespace ulaw_detail {
extern const std::array<int16_t, 256> kDecode;
} // namespace ulaw_detail

inline int16_t ulaw_decode(uint8_t code) {
    return ulaw_detail::kDecode[code];
}

} // namespace sim

#endif
