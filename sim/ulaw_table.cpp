// SPDX-License-Identifier: Apache-2.0
// ulaw_table.cpp: the table of ulaw_table.h, filled from spandsp's decoder.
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

} // namespace

const std::array<int16_t, 256> kDecode = make_decode();

} // namespace sim::ulaw_detail
