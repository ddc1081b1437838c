// SPDX-License-Identifier: Apache-2.0
// ulaw_table.h: G.711 mu-law decoding and encoding by table for the card's
// audio frames, every entry made by spandsp's decoder or encoder once at
// start-up, so the card converts each sample with one load.
#ifndef SIM_ULAW_TABLE_H
#define SIM_ULAW_TABLE_H

#include <array>
#include <cstdint>

namespace sim {

namespace ulaw_detail {
extern const std::array<int16_t, 256> kDecode;
extern const std::array<uint8_t, 65536> kEncode; // by the sample's 16 bits
} // namespace ulaw_detail

inline int16_t ulaw_decode(uint8_t code) {
    return ulaw_detail::kDecode[code];
}

// spandsp's encoding of every sample, looked up: a card's frame encodes 80
// samples of every port each 10 ms.
inline uint8_t ulaw_encode(int16_t sample) {
    return ulaw_detail::kEncode[static_cast<uint16_t>(sample)];
}

} // namespace sim

#endif
