// SPDX-License-Identifier: Apache-2.0
// card_layout.h: where each port's samples sit in a card's audio frame. A frame
// holds 80 samples per port; sample k of column c is byte c + k * ports.
#ifndef SIM_CARD_LAYOUT_H
#define SIM_CARD_LAYOUT_H

#include <cstddef>

namespace sim {

// Column of port p in the frames the card sends (read by the engine).
constexpr size_t read_column(size_t ports, size_t p) {
    return ports == 8 ? p : (p + 4) % 16;
}

// Column of port p in the frames the engine sends back.
constexpr size_t write_column(size_t ports, size_t p) {
    if (ports == 16)
        return p;
    return p < 4 ? p + 4 : p - 4;
}

} // namespace sim

#endif
