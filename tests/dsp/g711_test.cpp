// SPDX-License-Identifier: Apache-2.0
// G.711 tables against the reference library's G.711 over every input.
#include "g711.h"

#include <gtest/gtest.h>

extern "C" {
#include <spandsp.h>
}

namespace lc::dsp {
namespace {

TEST(G711, EncodesEverySampleLikeTheReference) {
    for (int v = -32768; v <= 32767; ++v) {
        const auto s = static_cast<int16_t>(v);
        ASSERT_EQ(LinearToAlaw(s), linear_to_alaw(s)) << v;
        // G.711 mu-law codes 14-bit samples: the 16-bit sample is truncated
        // (one's complement magnitude for negatives, as in the ITU-T G.191
        // reference coder). The reference library biases negative samples by
        // one less, so below zero its code for v + 1 is the G.711 code of v.
        if (v >= 0) {
            ASSERT_EQ(LinearToUlaw(s), linear_to_ulaw(v)) << v;
        } else if (v == -1) {
            ASSERT_EQ(LinearToUlaw(s), 0x7F) << v; // negative zero
        } else {
            ASSERT_EQ(LinearToUlaw(s), linear_to_ulaw(v + 1)) << v;
        }
    }
}

TEST(G711, DecodesEveryCodeLikeTheReference) {
    for (int c = 0; c < 256; ++c) {
        const auto code = static_cast<uint8_t>(c);
        EXPECT_EQ(UlawToLinear(code), ulaw_to_linear(code)) << c;
        EXPECT_EQ(AlawToLinear(code), alaw_to_linear(code)) << c;
    }
}

TEST(G711, TranscodesThroughLinear) {
    for (int c = 0; c < 256; ++c) {
        const auto code = static_cast<uint8_t>(c);
        EXPECT_EQ(AlawToUlaw(code), linear_to_ulaw(alaw_to_linear(code))) << c;
        EXPECT_EQ(UlawToAlaw(code), linear_to_alaw(ulaw_to_linear(code))) << c;
    }
}

TEST(G711, RoundTripKeepsEveryCode) {
    for (int c = 0; c < 256; ++c) {
        const auto code = static_cast<uint8_t>(c);
        // Negative zero (0x7F) decodes to 0, which encodes as 0xFF.
        EXPECT_EQ(LinearToUlaw(UlawToLinear(code)), c == 0x7F ? 0xFF : c) << c;
        EXPECT_EQ(LinearToAlaw(AlawToLinear(code)), code) << c;
    }
}

TEST(G711, KnownValues) {
    EXPECT_EQ(UlawToLinear(0xFF), 0);
    EXPECT_EQ(UlawToLinear(0x80), 32124);
    EXPECT_EQ(UlawToLinear(0x00), -32124);
    EXPECT_EQ(AlawToLinear(0xD5), 8);
    EXPECT_EQ(AlawToLinear(0xAA), 32256);
    EXPECT_EQ(LinearToUlaw(0), 0xFF);
    EXPECT_EQ(LinearToAlaw(0), 0xD5);
}

} // namespace
} // namespace lc::dsp
