// SPDX-License-Identifier: Apache-2.0
// The jitter buffer: packets arriving in order, out of order, twice, late,
// lost, from a new source, after a timestamp jump, as comfort noise, and from
// a sender whose clock runs fast.
#include "jitter_buffer.h"
#include "media_g711.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace sipcard;

namespace {

constexpr uint32_t kSsrc = 0x1234;
constexpr uint32_t kStart = 8000;

// A 20 ms PCMU packet whose two frames hold the mu-law codes 2n and 2n + 1:
// each frame is told by its (constant) sample value.
MediaPacket packet(int n, uint32_t ssrc = kSsrc, uint32_t start = kStart) {
    MediaPacket p;
    p.ssrc = ssrc;
    p.pt = kPtPcmu;
    p.seq = static_cast<uint16_t>(n);
    p.timestamp = start + static_cast<uint32_t>(n) * 160;
    p.length = 160;
    for (size_t k = 0; k < 160; ++k)
        p.payload[k] = static_cast<uint8_t>(0x80 + 2 * n + (k >= 80 ? 1 : 0)); // distinct positive codes
    return p;
}

int16_t level_of_frame(int f) {
    return g711_decode(kPtPcmu, static_cast<uint8_t>(0x80 + f));
}

// The frames played: the frame number each carried, -1 silence, -2 anything else.
std::vector<int> play(JitterBuffer& jb, int frames) {
    std::vector<int> out;
    for (int i = 0; i < frames; ++i) {
        sim::Frame f;
        jb.get(f);
        int which = f[0] == 0 && f[79] == 0 ? -1 : -2;
        for (int n = 0; n < 40 && which == -2; ++n)
            if (f[0] == level_of_frame(n) && f[79] == f[0])
                which = n;
        out.push_back(which);
    }
    return out;
}

// Puts packets (n, or -1 for one lost) one every two frames, as a 20 ms sender does.
std::vector<int> feed(JitterBuffer& jb, const std::vector<int>& packets) {
    std::vector<int> out;
    for (int n : packets) {
        if (n >= 0)
            jb.put(packet(n));
        for (int f : play(jb, 2))
            out.push_back(f);
    }
    return out;
}

TEST(JitterBuffer, PlaysInOrderAfterItsDelay) {
    JitterBuffer jb;
    const auto out = feed(jb, {0, 1, 2, 3, 4});
    // 4 frames of delay, then frames 0.. in order.
    EXPECT_EQ(out, (std::vector<int>{-1, -1, -1, -1, 0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(jb.stats().played, 6u);
}

TEST(JitterBuffer, ReordersPacketsWithinItsDelay) {
    JitterBuffer jb;
    jb.put(packet(0));
    play(jb, 2);
    jb.put(packet(2)); // overtakes packet 1
    jb.put(packet(1));
    const auto out = feed(jb, {-1, 3, 4});
    EXPECT_EQ(out, (std::vector<int>{-1, -1, 0, 1, 2, 3}));
    EXPECT_EQ(jb.stats().concealed, 0u);
}

TEST(JitterBuffer, PlaysADuplicateOnce) {
    JitterBuffer jb;
    jb.put(packet(0));
    jb.put(packet(0));
    EXPECT_EQ(jb.stats().duplicates, 2u); // both of its frames
    EXPECT_EQ(play(jb, 6), (std::vector<int>{-1, -1, -1, -1, 0, 1}));
}

TEST(JitterBuffer, ConcealsALostPacketByFadingTheLastFrame) {
    JitterBuffer jb;
    const auto out = feed(jb, {0, 1, -1, 3, 4, -1, -1});
    EXPECT_EQ(out, (std::vector<int>{-1, -1, -1, -1, 0, 1, 2, 3, -2, -2, 6, 7, 8, 9}));
    // frames 4 and 5 missing: frame 3 again, softer each time
    EXPECT_EQ(jb.stats().concealed, 2u);
}

TEST(JitterBuffer, DropsAPacketThatComesAfterItsFrames) {
    JitterBuffer jb;
    jb.put(packet(0));
    jb.put(packet(1));
    play(jb, 8); // frames 0-3 played
    jb.put(packet(1));
    EXPECT_EQ(jb.stats().late, 1u);
}

TEST(JitterBuffer, StartsAfreshOnANewSourceOrATimestampJump) {
    for (const MediaPacket& next : {packet(1, kSsrc + 1), packet(1, kSsrc, kStart + 800000)}) {
        JitterBuffer jb;
        jb.put(packet(0));
        play(jb, 5);
        jb.put(next);
        EXPECT_EQ(jb.stats().restarts, 1u);
        EXPECT_EQ(play(jb, 6), (std::vector<int>{-1, -1, -1, -1, 2, 3}));
    }
}

TEST(JitterBuffer, FillsAnnouncedSilenceWithComfortNoiseAtItsLevel) {
    JitterBuffer jb;
    jb.put(packet(0));
    play(jb, 6);
    MediaPacket cn;
    cn.ssrc = kSsrc;
    cn.pt = kPtComfortNoise;
    cn.timestamp = kStart + 160;
    cn.length = 1;
    cn.payload[0] = 40; // -40 dBov
    jb.put(cn);
    sim::Frame f;
    jb.get(f);
    int peak = 0;
    for (int16_t s : f)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 0);
    EXPECT_LE(peak, 330); // 32767 * 10^(-40/20)
    EXPECT_EQ(jb.stats().concealed, 0u);
}

TEST(JitterBuffer, SkipsFramesWhenTheSenderRunsAhead) {
    JitterBuffer jb;
    // Two packets (four frames) per two frames played: the delay would grow without bound.
    int n = 0;
    for (int round = 0; round < 20; ++round) {
        jb.put(packet(n++));
        jb.put(packet(n++));
        play(jb, 2);
    }
    EXPECT_GT(jb.stats().skipped, 0u);
    EXPECT_LE(jb.stats().skipped + jb.stats().played, 80u);
    EXPECT_EQ(jb.stats().concealed, 0u);
}

} // namespace
