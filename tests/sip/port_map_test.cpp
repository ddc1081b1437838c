// SPDX-License-Identifier: Apache-2.0
// The port map: lines by dialled number, '*' lines, bad files refused; the
// peer rules: CIDR blocks and the INVITE rate per source.
#include "peer_rules.h"
#include "port_map.h"

#include <gtest/gtest.h>

using namespace sipcard;

namespace {

TEST(PortMap, ANumberTakesItsOwnFreeLineThenAStarLine) {
    std::string error;
    // Lines in the text count from 1 while choose() returns an index from 0, so "4 * 100" is index
    // 3: it takes 100 as its own number and other numbers through its star.
    const auto map = PortMap::parse("# menus by number\n1 100 101\n2 200\n3 *\n4 * 100\n", 4, error);
    ASSERT_TRUE(map) << error;
    const auto all_free = [](size_t) { return true; };
    EXPECT_EQ(map->choose("100", all_free), 0u);
    EXPECT_EQ(map->choose("200", all_free), 1u);
    EXPECT_EQ(map->choose("999", all_free), 2u);
    // Index 2 is a free star line that comes earlier, yet index 3 wins because it names 100
    // itself.
    EXPECT_EQ(map->choose("100", [](size_t i) { return i != 0; }), 3u);
    EXPECT_EQ(map->choose("200", [](size_t i) { return i != 1; }), 2u);
    // Only index 0 is free, and it lists 100 and 101 without a star, so 200 gets no line.
    EXPECT_FALSE(map->choose("200", [](size_t i) { return i == 0; }));
    EXPECT_EQ(PortMap(2).choose("anything", [](size_t i) { return i == 1; }), 1u);
}

TEST(PortMap, BadLinesAreRefusedWithTheirLineNumber) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"5 100\n", "line 1: '5' is not a line from 1 to 4"},
        {"1 100\nx 100\n", "line 2: 'x' is not a line from 1 to 4"},
        {"1 ab\n", "line 1: 'ab' is not a number"},
        {"\n\n2\n", "line 3: line 2 names no number"},
    };
    for (const auto& [text, message] : cases) {
        std::string error;
        EXPECT_FALSE(PortMap::parse(text, 4, error)) << text;
        EXPECT_EQ(error, message);
    }
}

TEST(PeerRules, CidrBlocksAndTheirRefusals) {
    const auto loopback = parse_cidr("127.0.0.0/8");
    ASSERT_TRUE(loopback);
    EXPECT_TRUE(loopback->contains(0x7F000001));
    EXPECT_FALSE(loopback->contains(0x0A000001));
    const auto host = parse_cidr("10.1.2.3");
    ASSERT_TRUE(host);
    EXPECT_TRUE(host->contains(0x0A010203));
    EXPECT_FALSE(host->contains(0x0A010204));
    // A prefix of 0 has to match every address; it is the edge case of building a mask, since
    // shifting a 32-bit value by 32 is undefined in C++.
    EXPECT_TRUE(parse_cidr("0.0.0.0/0")->contains(0x01020304));
    for (const char* bad : {"", "10.1.2", "10.1.2.3/33", "10.1.2.3/x", "::1/128"})
        EXPECT_FALSE(parse_cidr(bad)) << bad;
}

TEST(PeerRules, InvitesBeyondTheRateOfASourceAreRefused) {
    InviteRate rate(10, 20);
    int admitted = 0;
    for (int i = 0; i < 30; ++i)
        admitted += rate.admit(1, 1000);
    EXPECT_EQ(admitted, 20);          // the burst
    EXPECT_TRUE(rate.admit(2, 1000)); // another source has its own
    // 50 ms at 10 per second earns half an admission. The refusal must not throw that half away,
    // or the call at 1100 would fail as well.
    EXPECT_FALSE(rate.admit(1, 1050));
    EXPECT_TRUE(rate.admit(1, 1100)); // 10 per second: one more after 100 ms
}

} // namespace
