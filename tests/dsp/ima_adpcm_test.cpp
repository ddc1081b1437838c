// SPDX-License-Identifier: Apache-2.0
// IMA ADPCM codec: known block layout, round-trip error bounds, and decoding
// and encoding checked against libsndfile's IMA ADPCM on the same audio.
#include "ima_adpcm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "sndfile_memory.h"

namespace {

using lc::dsp::ImaDecodeBlock;
using lc::dsp::ImaEncoder;
using lc::dsp::ImaSamplesPerBlock;
using lc::test::DataOffset;
using lc::test::MemFile;
using lc::test::SndfileDecode;
using lc::test::SndfileEncodeIma;

// Speech-like test audio: two tones, a sweep and bursts up to full scale.
std::vector<int16_t> TestSignal(size_t n) {
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        const double env = (i / 2000) % 2 ? 0.95 : 0.2;
        const double v =
            env * (0.6 * std::sin(2 * M_PI * 440 * t) + 0.4 * std::sin(2 * M_PI * (300 + 2000 * t) * t));
        s[i] = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
    }
    return s;
}

TEST(ImaAdpcm, SamplesPerBlockFollowsBlockAlign) {
    EXPECT_EQ(ImaSamplesPerBlock(256), 505u);
    EXPECT_EQ(ImaSamplesPerBlock(512), 1017u);
    EXPECT_EQ(ImaSamplesPerBlock(1024), 2041u);
}

TEST(ImaAdpcm, BlockHeaderCarriesFirstSampleAndStepIndex) {
    std::vector<int16_t> pcm(505, 0);
    pcm[0] = -1234;
    for (size_t i = 1; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(i % 2 ? 20000 : -20000);
    ImaEncoder enc;
    uint8_t block[256];
    enc.encodeBlock(pcm, block);
    EXPECT_EQ(static_cast<int16_t>(block[0] | (block[1] << 8)), -1234);
    EXPECT_EQ(block[2], 0); // a new recording starts at step index 0
    EXPECT_EQ(block[3], 0);
    const int carried = enc.stepIndex();
    EXPECT_GT(carried, 0);
    enc.encodeBlock(pcm, block);
    EXPECT_EQ(block[2], carried); // the step index carries into the next block
}

TEST(ImaAdpcm, DecoderFollowsTheStandardStepRules) {
    uint8_t block[256] = {};
    block[0] = 100;                // predictor 100, step index 0 (step 7)
    block[4] = 0x07 | (0x0F << 4); // codes 7 (up by every part) then 15 (down by every part)
    int16_t out[505];
    ASSERT_EQ(ImaDecodeBlock(block, out), 505u);
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(out[1], 100 + 7 + 3 + 1 + (7 >> 3)); // step 7: step + step/2 + step/4 + step/8
    // Index 0 + 8 = 8 (step 16): code 15 = -(16 + 8 + 4 + 2).
    EXPECT_EQ(out[2], out[1] - (16 + 8 + 4 + 2));
}

TEST(ImaAdpcm, StepIndexAbove88IsClamped) {
    uint8_t block[256] = {};
    block[2] = 200;
    block[4] = 0x01;
    int16_t out[505];
    ASSERT_EQ(ImaDecodeBlock(block, out), 505u);
    EXPECT_EQ(out[1], (32767 >> 3) + (32767 >> 2));
}

TEST(ImaAdpcm, RoundTripStaysWithinMargin) {
    const auto pcm = TestSignal(505 * 40);
    ImaEncoder enc;
    std::vector<uint8_t> block(256);
    std::vector<int16_t> out(505);
    double err = 0, sig = 0;
    for (size_t b = 0; b < 40; ++b) {
        std::span<const int16_t> in(&pcm[b * 505], 505);
        enc.encodeBlock(in, block);
        ASSERT_EQ(ImaDecodeBlock(block, out), 505u);
        for (size_t i = 0; i < 505; ++i) {
            err += std::pow(out[i] - in[i], 2);
            sig += std::pow(in[i], 2);
        }
    }
    const double snrDb = 10 * std::log10(sig / err);
    EXPECT_GT(snrDb, 20.0); // 4-bit ADPCM on this signal: about 25 dB
}

TEST(ImaAdpcm, DecodesLibsndfileBlocksToLibsndfileSamples) {
    const auto pcm = TestSignal(505 * 30);
    MemFile m;
    ASSERT_TRUE(SndfileEncodeIma(pcm, m));
    // libsndfile's decoding of its own file.
    std::vector<int16_t> ref;
    ASSERT_TRUE(SndfileDecode(m, ref));
    // Ours, block by block.
    const size_t off = DataOffset(m.bytes);
    ASSERT_GT(off, 0u);
    std::vector<int16_t> ours;
    std::vector<int16_t> out(505);
    for (size_t p = off; p + 256 <= m.bytes.size(); p += 256) {
        ASSERT_EQ(ImaDecodeBlock(std::span(&m.bytes[p], 256), out), 505u);
        ours.insert(ours.end(), out.begin(), out.end());
    }
    ASSERT_GE(ours.size(), ref.size());
    for (size_t i = 0; i < ref.size(); ++i)
        ASSERT_EQ(ours[i], ref[i]) << "sample " << i;
}

TEST(ImaAdpcm, OurBlocksDecodeInLibsndfileToOurSamples) {
    const auto pcm = TestSignal(505 * 20);
    ImaEncoder enc;
    std::vector<uint8_t> data(256 * 20);
    std::vector<int16_t> ours;
    std::vector<int16_t> out(505);
    for (size_t b = 0; b < 20; ++b) {
        std::span<uint8_t> block(&data[b * 256], 256);
        enc.encodeBlock(std::span(&pcm[b * 505], 505), block);
        ImaDecodeBlock(block, out);
        ours.insert(ours.end(), out.begin(), out.end());
    }
    // Wrap the blocks in a minimal IMA ADPCM wave header and let libsndfile read it.
    MemFile m;
    ASSERT_TRUE(SndfileEncodeIma(std::vector<int16_t>(505 * 20, 0), m));
    const size_t off = DataOffset(m.bytes);
    ASSERT_EQ(m.bytes.size() - off, data.size());
    std::memcpy(&m.bytes[off], data.data(), data.size());
    std::vector<int16_t> ref;
    ASSERT_TRUE(SndfileDecode(m, ref));
    ASSERT_GT(ref.size(), 0u);
    for (size_t i = 0; i < ref.size(); ++i)
        ASSERT_EQ(ref[i], ours[i]) << "sample " << i;
}

} // namespace
