// SPDX-License-Identifier: Apache-2.0
// ulaw_table.cpp: the tables of ulaw_table.h, filled from spandsp's decoder and encoder.
#include "ulaw_table.h"

#include <spandsp.h>

#include <cstddef>

namespace sim::ulaw_detail {

namespace {

std::array<int16_t, 256> make_decode() {
    std::array<int16_t, 256> t{};
    for (size_t c = 0; c < t.size(); ++c)
        t[c] = ulaw_to_linear(static_cast<uint8_t>(c));
    return t;
}

std::array<uint8_t, 65536> make_encode() {
    std::array<uint8_t, 65536> t{};
    for (size_t u = 0; u < t.size(); ++u)
        t[u] = linear_to_ulaw(static_cast<int16_t>(static_cast<uint16_t>(u)));
    return t;
}

} // namespace

const std::array<int16_t, 256> kDecode = make_decode();
const std::array<uint8_t, 65536> kEncode = make_encode();

} // namespace sim::ulaw_detail
