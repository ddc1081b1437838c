// SPDX-License-Identifier: Apache-2.0
// G.711 between the network and the card: every mu-law code survives the way
// to the engine and back (the negative zero may come back as the positive one).
#include "media_g711.h"
#include "ulaw_table.h"

#include <gtest/gtest.h>
#include <spandsp.h>

using namespace sipcard;

namespace {

constexpr uint8_t kNegativeZero = 0x7F, kPositiveZero = 0xFF;

TEST(G711, MuLawToLinearToMuLawIsTheIdentityBothWays) {
    for (int c = 0; c < 256; ++c) {
        const auto code = static_cast<uint8_t>(c);
        // Network to engine: the card decodes RTP with librem, encodes the frame with spandsp;
        // engine to network: the card decodes the frame with spandsp, encodes RTP with librem.
        const uint8_t to_engine = linear_to_ulaw(g711_decode(kPtPcmu, code));
        const uint8_t to_network = g711_encode(kPtPcmu, sim::ulaw_decode(code));
        if (code == kNegativeZero) {
            EXPECT_TRUE(to_engine == code || to_engine == kPositiveZero) << int{to_engine};
            EXPECT_TRUE(to_network == code || to_network == kPositiveZero) << int{to_network};
        } else {
            EXPECT_EQ(to_engine, code) << c;
            EXPECT_EQ(to_network, code) << c;
        }
    }
}

TEST(G711, ALawRoundTripsThroughLinear) {
    for (int c = 0; c < 256; ++c) {
        const auto code = static_cast<uint8_t>(c);
        EXPECT_EQ(g711_encode(kPtPcma, g711_decode(kPtPcma, code)), code) << c;
    }
}

} // namespace
