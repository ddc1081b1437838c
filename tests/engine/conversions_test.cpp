// SPDX-License-Identifier: Apache-2.0
// Pure conversions of the command table: dial strings, gain level forms,
// channel numbering, the country table.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "channel_map.h"
#include "country_table.h"
#include "dial_string.h"
#include "gain_level.h"

namespace lc::engine {
namespace {

TEST(DialString, ConvertsDigitsAndSkipsOthers) {
    const std::string text = "12a#,x";
    std::array<uint8_t, 80> codes{};
    ASSERT_EQ(ConvertDialString(text, codes), 5u);
    EXPECT_EQ((std::array<uint8_t, 5>{codes[0], codes[1], codes[2], codes[3], codes[4]}),
              (std::array<uint8_t, 5>{1, 2, 12, 11, 16}));
}

TEST(DialString, EveryCharacter) {
    const std::string keys = "0123456789*#ABCDabcd,";
    const int expected[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 12, 13, 14, 15, 16};
    for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(DialDigitCode(keys[i]), expected[i]) << keys[i];
    EXPECT_EQ(DialDigitCode('E'), -1);
    EXPECT_EQ(DialDigitCode(' '), -1);
}

TEST(DialString, KeepsAtMostTheEntrysDigits) {
    const std::string text(200, '7');
    std::array<uint8_t, 80> codes{};
    EXPECT_EQ(ConvertDialString(text, codes), 80u);
}

struct FxoGainRow {
    uint8_t level;
    uint8_t whole, fine; // sign-magnitude bytes
};

TEST(GainLevel, FxoWriteTable) {
    // L x 2.5 - 165 tenths of a dB: whole dB to the nearest, clamped -15..+12,
    // remaining tenths; bit 4 marks a negative value.
    const FxoGainRow rows[] = {
        {66, 0x00, 0x00},        // 0 dB
        {67, 0x00, 0x02},        // +0.25 dB -> 0 dB + 2 tenths
        {70, 0x01, 0x00},        // +1.0 dB
        {60, 0x12, 0x05},        // -1.5 dB -> -2 dB + 5 tenths
        {0, 0x1F, 0x10 | 15},    // -16.5 dB: -15 dB and the rest clamped to 15 tenths
        {114, 0x0C, 0x00},       // +12 dB
        {127, 0x0C, 0x0F},       // +15.25 dB: +12 dB, rest clamped
        {0x80 | 66, 0x00, 0x00}, // the switch bit does not change the gain
    };
    for (const auto& r : rows) {
        const GainBytes g = FxoGainBytes(r.level);
        EXPECT_EQ(g.whole, r.whole) << int(r.level);
        EXPECT_EQ(g.fine, r.fine) << int(r.level);
    }
}

TEST(GainLevel, FxoRoundTripWithinTheRange) {
    // Levels whose gain fits -15..+12 dB with at most 15 tenths come back.
    for (unsigned level = 0; level <= 120; ++level) {
        const GainBytes g = FxoGainBytes(static_cast<uint8_t>(level));
        const std::array<uint8_t, 5> replyA = {0x08, g.whole, g.fine, 0, 0};
        const std::array<uint8_t, 5> replyB = {0x80, 0, 0, g.whole, g.fine};
        EXPECT_EQ(FxoLevelFromReply(replyA, false), level | 0x80) << level;
        EXPECT_EQ(FxoLevelFromReply(replyB, true), level | 0x80) << level;
    }
    const std::array<uint8_t, 5> reply = {0x00, 0x00, 0x00, 0x01, 0x00};
    EXPECT_EQ(FxoLevelFromReply(reply, false), 66); // switch bit clear
    EXPECT_EQ(FxoLevelFromReply(reply, true), 70);
}

TEST(GainLevel, FxsTable) {
    struct Row {
        uint8_t level;
        uint8_t high, low; // the request's value bytes
    };
    const Row rows[] = {
        {0, 0x00, 0x00},         // off
        {1, 0x00, 0xB0},         // 180 loses its low nibble: 176
        {3, 0x02, 0x10},         // 540: 528
        {64, 0x2D, 0x00},        // 11520, nothing lost
        {127, 0x59, 0x40},       // 22860: 22848, the loudest
        {0x80 | 64, 0x2D, 0x00}, // the switch bit does not change the gain
    };
    for (const Row& r : rows) {
        const GainBytes g = FxsGainBytes(r.level);
        EXPECT_EQ(g.whole, r.high) << int(r.level);
        EXPECT_EQ(g.fine, r.low) << int(r.level);
    }
    for (unsigned level = 0; level < 128; ++level) {
        const GainBytes g = FxsGainBytes(static_cast<uint8_t>(level));
        const std::array<uint8_t, 5> replyA = {0x20, g.whole, g.fine, 0, 0}; // high byte first
        const std::array<uint8_t, 5> replyB = {0x00, 0, 0, g.whole, g.fine};
        EXPECT_EQ(FxsLevelFromReply(replyA, false), level | 0x80) << level;
        EXPECT_EQ(FxsLevelFromReply(replyB, true), level) << level;
    }
}

TEST(ChannelMap, ResolvesAcrossAnEightAndASixteenPortCard) {
    ChannelMap map;
    const uint8_t first[8] = {2, 2, 0, 2, 1, 1, 1, 1}; // port 2 absent
    uint8_t second[16];
    std::fill(std::begin(second), std::end(second), 2);
    second[5] = 9; // absent
    map.addCard(8, first);
    map.addCard(16, second);
    EXPECT_EQ(map.slotCount(), 7u + 15u);
    EXPECT_EQ(map.resolve(0), 0);
    EXPECT_EQ(map.resolve(2), kNoSlot);
    EXPECT_EQ(map.resolve(3), 2);
    EXPECT_EQ(map.resolve(7), 6);
    EXPECT_EQ(map.resolve(8), 7); // second card, port 0
    EXPECT_EQ(map.slot(7).card, 1);
    EXPECT_EQ(map.slot(7).port, 0);
    EXPECT_EQ(map.resolve(13), kNoSlot); // second card, port 5
    EXPECT_EQ(map.resolve(23), 21);
    EXPECT_EQ(map.resolve(24), kNoSlot); // past the last port
    EXPECT_EQ(map.channelOf(7), 8);
    EXPECT_EQ(map.channelOf(21), 23);
    EXPECT_TRUE(map.slot(0).fxo);
    EXPECT_FALSE(map.slot(3).fxo);
}

TEST(CountryTable, TheUkSendsCallerIdAsV23) {
    EXPECT_TRUE(UsesV23("UK"));
    EXPECT_FALSE(UsesV23("USA"));
}

} // namespace
} // namespace lc::engine
