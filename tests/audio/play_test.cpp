// SPDX-License-Identifier: Apache-2.0
// Playback through the engine-facing refill, as the tick drives it: every
// source kind with its lengths, positions and endings, the play state
// machine, coalesced refills, echo and the pushed block, any block size,
// and Stop/Load/Close racing the play worker.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "audio_test_support.h"
#include "byte_reader.h"
#include "g711.h"
#include "ima_adpcm.h"
#include "wave_format.h"

namespace lc::audio::test {
namespace {

using dsp::LinearToUlaw;

constexpr uint32_t kPrepared = CTDMAudioImpl::kPreparedBlocks;
constexpr size_t kRampBytes = 160 * 2 * kPrepared + 1000;

std::vector<int16_t> Tone(size_t n, double hz = 440, double rate = 8000) {
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * hz * i / rate)));
    return s;
}

// An IMA ADPCM wave of `blocks` 256-byte blocks and the mu-law bytes its
// decoding gives, sample by sample.
struct AdpcmFile {
    Bytes wave;
    Bytes expected;
};
AdpcmFile MakeAdpcm(size_t blocks, uint16_t blockAlign = 256) {
    const size_t spb = dsp::ImaSamplesPerBlock(blockAlign);
    const auto pcm = Tone(blocks * spb, 350);
    dsp::ImaEncoder enc;
    Bytes data(blocks * blockAlign);
    AdpcmFile f;
    std::vector<int16_t> out(spb);
    for (size_t b = 0; b < blocks; ++b) {
        std::span<uint8_t> block(&data[b * blockAlign], blockAlign);
        enc.encodeBlock(std::span(&pcm[b * spb], spb), block);
        dsp::ImaDecodeBlock(block, out);
        for (int16_t s : out)
            f.expected.push_back(LinearToUlaw(s));
    }
    f.wave = Riff({Chunk("fmt ", AdpcmFmt(blockAlign)), Chunk("fact", Bytes(4)), Chunk("data", data)});
    return f;
}

TEST(Play, IsPlayFinishedThroughItsStates) {
    TempDir dir;
    WriteFile(dir.file("p.ul"), Ramp(kRampBytes));
    Channel ch;
    EXPECT_EQ(ch.audio.IsPlayFinished(), 1);
    ASSERT_EQ(ch.audio.LoadPcmFile(dir.file("p.ul").c_str(), LC_PCM_MULAW), 1);
    EXPECT_EQ(ch.audio.IsPlayFinished(), 1);
    ASSERT_EQ(ch.audio.Play(), 1);
    EXPECT_EQ(ch.audio.IsPlayFinished(), 0); // even at position 0
    ASSERT_TRUE(WaitFor([&] { return ch.impl.blocksPrepared() == kPrepared; }));
    EXPECT_EQ(ch.refill(), Ramp(160));
    EXPECT_EQ(ch.impl.blocksPrepared(), kPrepared - 1);
    EXPECT_EQ(ch.audio.GetCurPos(), 160u); // what was handed over, not what is prepared
    EXPECT_EQ(ch.audio.Pause(), 1);
    EXPECT_EQ(ch.audio.IsPlayFinished(), 0); // paused mid-source
    EXPECT_EQ(ch.refillNoWorker(), Bytes(160, 0xFF));
    EXPECT_EQ(ch.audio.GetCurPos(), 160u);
    EXPECT_TRUE(ch.impl.blockPrepared()); // Pause keeps it
    ASSERT_EQ(ch.audio.Play(), 1);        // resumes where it was
    EXPECT_EQ(ch.refill(), RampFrom(160, 160));
    ch.playToEnd();
    EXPECT_EQ(ch.audio.IsPlayFinished(), 1);
    EXPECT_EQ(ch.audio.GetCurPos(), 0u);
    ASSERT_EQ(ch.audio.Play(), 1);
    EXPECT_EQ(ch.audio.IsPlayFinished(), 0);
    EXPECT_EQ(ch.audio.Stop(), 1);
    EXPECT_EQ(ch.audio.IsPlayFinished(), 1);
}

TEST(Play, MuLawFileOf1000BytesPlaysSixBlocksThenTheLast40) {
    TempDir dir;
    const Bytes content = Ramp(1000);
    WriteFile(dir.file("p.ul"), content);
    Channel ch;
    ASSERT_EQ(ch.audio.LoadPcmFile(dir.file("p.ul").c_str(), LC_PCM_MULAW), 1);
    EXPECT_EQ(ch.audio.GetLength(), 1000u);
    ASSERT_EQ(ch.audio.Play(), 1);
    const auto blocks = ch.playToEnd();
    ASSERT_EQ(blocks.size(), 7u);
    Bytes expected = content;
    expected.resize(7 * 160, 0xFF);
    EXPECT_EQ(Concat(blocks), expected);
}

TEST(Play, Linear16FileLengthIsHalfItsBytesAndShortEndIsDropped) {
    TempDir dir;
    std::vector<int16_t> samples = Tone(1000);
    Bytes raw;
    for (int16_t s : samples)
        Put16(raw, static_cast<uint16_t>(s));
    WriteFile(dir.file("p.raw"), raw);
    WriteFile(dir.file("half.raw"), Bytes(raw.begin(), raw.begin() + 1000));
    Channel ch;
    ASSERT_EQ(ch.audio.LoadPcmFile(dir.file("half.raw").c_str(), LC_PCM_LINEAR16), 1);
    EXPECT_EQ(ch.audio.GetLength(), 500u);
    ASSERT_EQ(ch.audio.LoadPcmFile(dir.file("p.raw").c_str(), LC_PCM_LINEAR16), 1);
    ASSERT_EQ(ch.audio.Play(), 1);
    const auto blocks = ch.playToEnd();
    ASSERT_EQ(blocks.size(), 7u);
    for (size_t i = 0; i < 960; ++i)
        ASSERT_EQ(blocks[i / 160][i % 160], LinearToUlaw(samples[i])) << i;
    EXPECT_EQ(blocks[6], Bytes(160, 0xFF)); // the last 40 samples are not played
}

TEST(Play, ALawResourceOf1000SamplesDelivers40InItsLastBlock) {
    Bytes alaw(1000);
    for (size_t i = 0; i < alaw.size(); ++i)
        alaw[i] = dsp::LinearToAlaw(static_cast<int16_t>(i * 30 - 15000));
    const ResourceEntry entries[] = {{7, "PCM", alaw.data(), alaw.size()}};
    const ResourceModule module{entries, 1};
    Channel ch;
    EXPECT_EQ(ch.audio.LoadPcmResource(&module, 8, LC_PCM_ALAW, "pcm"), 0);
    EXPECT_EQ(ch.audio.LoadPcmResource(&module, 0x10007, LC_PCM_ALAW, "pcm"), 1); // low 16 bits, any case
    EXPECT_EQ(ch.audio.GetLength(), 1000u);
    ASSERT_EQ(ch.audio.Play(), 1);
    const auto blocks = ch.playToEnd();
    ASSERT_EQ(blocks.size(), 7u);
    const Bytes all = Concat(blocks);
    for (size_t i = 0; i < 1000; ++i)
        ASSERT_EQ(all[i], dsp::AlawToUlaw(alaw[i])) << i;
    EXPECT_EQ(Bytes(all.begin() + 1000, all.end()), Bytes(120, 0xFF));
}

TEST(Play, MissingResourceLeavesNothingLoaded) {
    TempDir dir;
    WriteFile(dir.file("p.ul"), Ramp(400));
    Channel ch;
    ASSERT_EQ(ch.audio.LoadPcmFile(dir.file("p.ul").c_str(), LC_PCM_MULAW), 1);
    EXPECT_EQ(ch.audio.LoadPcmResource(nullptr, 1, LC_PCM_MULAW, "PCM"), 0);
    EXPECT_EQ(ch.audio.GetLength(), 0u);
    EXPECT_EQ(ch.audio.Play(), 0);
}

TEST(Play, AdpcmWaveOfThreeBlocksSeeksByWholeBlocks) {
    TempDir dir;
    const AdpcmFile f = MakeAdpcm(3);
    WriteFile(dir.file("a.wav"), f.wave);
    Channel ch;
    ASSERT_EQ(ch.audio.LoadWaveFile(dir.file("a.wav").c_str()), 1);
    EXPECT_EQ(ch.audio.GetLength(), 1515u);
    EXPECT_EQ(ch.audio.SeekTo(600), 1);
    EXPECT_EQ(ch.audio.GetCurPos(), 505u);
    ASSERT_EQ(ch.audio.Play(), 1);
    const auto blocks = ch.playToEnd();
    Bytes expected(f.expected.begin() + 505, f.expected.end()); // 1010 samples: 6 blocks and 50
    expected.resize(7 * 160, 0xFF);
    EXPECT_EQ(Concat(blocks), expected);
}

// The position counts what was handed over, not the coded block decoded
// ahead: a Pause after four blocks saves 640, and a load and SeekTo to it
// plays on from the coded block that holds it.
TEST(Play, AdpcmPositionIsWhatWasHandedOver) {
    TempDir dir;
    const AdpcmFile f = MakeAdpcm(4);
    WriteFile(dir.file("a.wav"), f.wave);
    Channel ch;
    ASSERT_EQ(ch.audio.LoadWaveFile(dir.file("a.wav").c_str()), 1);
    ASSERT_EQ(ch.audio.Play(), 1);
    for (int b = 0; b < 4; ++b)
        ch.refill();
    ASSERT_TRUE(WaitFor([&] { return ch.impl.blocksPrepared() > 0; }));
    EXPECT_EQ(ch.audio.Pause(), 1);
    EXPECT_EQ(ch.audio.GetCurPos(), 640u);
    EXPECT_EQ(ch.audio.Close(), 1);
    ASSERT_EQ(ch.audio.LoadWaveFile(dir.file("a.wav").c_str()), 1);
    EXPECT_EQ(ch.audio.SeekTo(640), 1);
    EXPECT_EQ(ch.audio.GetCurPos(), 505u);
    ASSERT_EQ(ch.audio.Play(), 1);
    EXPECT_EQ(ch.refill(), Bytes(f.expected.begin() + 505, f.expected.begin() + 665));
    EXPECT_EQ(ch.audio.GetCurPos(), 665u);
}

TEST(Play, AdpcmResourceSeekPastTheEndFails) {
    const AdpcmFile f = MakeAdpcm(3);
    const ResourceEntry entries[] = {{1, "WAVE", f.wave.data(), f.wave.size()}};
    const ResourceModule module{entries, 1};
    Channel ch;
    ASSERT_EQ(ch.audio.LoadWaveResource(&module, 1, "wave"), 1);
    EXPECT_EQ(ch.audio.GetLength(), 1515u);
    EXPECT_EQ(ch.audio.SeekTo(1515), 0);
    EXPECT_EQ(ch.audio.SeekTo(1100), 1);
    EXPECT_EQ(ch.audio.GetCurPos(), 1010u);
    ASSERT_EQ(ch.audio.Play(), 1);
    Bytes expected(f.expected.begin() + 1010, f.expected.end());
    expected.resize(4 * 160, 0xFF);
    EXPECT_EQ(Concat(ch.playToEnd()), expected);
}

TEST(Play, AdpcmWithOtherBlockAlignIsHonoured) {
    TempDir dir;
    const AdpcmFile f = MakeAdpcm(2, 512);
    WriteFile(dir.file("a.wav"), f.wave);
    Channel ch;
    ASSERT_EQ(ch.audio.LoadWaveFile(dir.file("a.wav").c_str()), 1);
    EXPECT_EQ(ch.audio.GetLength(), 2u * 1017);
    ASSERT_EQ(ch.audio.Play(), 1);
    Bytes expected = f.expected;
    expected.resize(13 * 160, 0xFF);
    EXPECT_EQ(Concat(ch.playToEnd()), expected);
}

TEST(Play, StereoWaveAt16kPlaysItsLeftChannelEverySecondSample) {
    TempDir dir;
    std::vector<int16_t> frames;
    const auto left = Tone(3200, 500, 16000);
    for (int16_t s : left) {
        frames.push_back(s);
        frames.push_back(static_cast<int16_t>(-s / 3)); // right channel: never heard
    }
    WriteFile(dir.file("s.wav"), PcmWave(16000, 2, frames));
    Channel ch;
    ASSERT_EQ(ch.audio.LoadWaveFile(dir.file("s.wav").c_str()), 1);
    EXPECT_EQ(ch.audio.GetLength(), 1600u); // 12800 bytes * 8000/16000 / 2 / 2
    ASSERT_EQ(ch.audio.Play(), 1);
    const auto blocks = ch.playToEnd();
    ASSERT_EQ(blocks.size(), 11u); // ten blocks, then the short read ends playback
    for (size_t i = 0; i < 1600; ++i)
        ASSERT_EQ(blocks[i / 160][i % 160], LinearToUlaw(left[2 * i])) << i;
    EXPECT_EQ(blocks[10], Bytes(160, 0xFF));
}

TEST(Play, MonoWaveAt11025RepeatsTheNearestEarlierSample) {
    TempDir dir;
    const auto in = Tone(2205, 300, 11025);
    WriteFile(dir.file("m.wav"), PcmWave(11025, 1, in));
    Channel ch;
    ASSERT_EQ(ch.audio.LoadWaveFile(dir.file("m.wav").c_str()), 1);
    EXPECT_EQ(ch.audio.GetLength(), 4410u * 4000 / 11025);
    ASSERT_EQ(ch.audio.Play(), 1);
    const auto blocks = ch.playToEnd();
    // 220 input frames per block of 160: 10 whole blocks from 2205 frames.
    ASSERT_EQ(blocks.size(), 11u);
    for (size_t b = 0; b < 10; ++b)
        for (size_t i = 0; i < 160; ++i)
            ASSERT_EQ(blocks[b][i], LinearToUlaw(in[b * 220 + i * 11025 / 8000])) << b << ":" << i;
}

// A channel playing a mu-law ramp file of 1000 bytes more than the prepared blocks hold.
class PlayingRamp : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteFile(dir.file("p.ul"), Ramp(kRampBytes));
        ASSERT_EQ(ch.audio.LoadPcmFile(dir.file("p.ul").c_str(), LC_PCM_MULAW), 1);
        ASSERT_EQ(ch.audio.Play(), 1);
    }
    TempDir dir;
    Channel ch;
};

// Play has the worker prepare the ring; while the worker is held (disk
// stalled) the refills still get every prepared block at once, in order; the
// one after them is left to the worker and served when it runs again.
TEST_F(PlayingRamp, RefillsTakeThePreparedBlocksWhileTheWorkerIsHeld) {
    ASSERT_TRUE(WaitFor([&] { return ch.impl.blocksPrepared() == kPrepared; }));
    Bytes dest(160, 0xFF);
    {
        std::lock_guard hold(ch.impl.sourceMutex()); // the worker cannot prepare more
        for (uint32_t b = 0; b < kPrepared; ++b) {
            OnPlayRefill(ch.audio, dest.data(), 160);
            EXPECT_EQ(dest, RampFrom(160 * b, 160)) << b;
            EXPECT_EQ(ch.impl.refillsServed(), b + 1u);
        }
        EXPECT_FALSE(ch.impl.blockPrepared());
        dest.assign(160, 0xFF);
        OnPlayRefill(ch.audio, dest.data(), 160);
        EXPECT_EQ(ch.impl.refillsServed(), kPrepared);
    }
    ASSERT_TRUE(WaitFor([&] { return ch.impl.refillsServed() == kPrepared + 1u; }));
    EXPECT_EQ(dest, RampFrom(160 * kPrepared, 160));
    ASSERT_TRUE(WaitFor([&] { return ch.impl.blocksPrepared() == kPrepared; }));
    EXPECT_EQ(ch.audio.GetCurPos(), 160u * (kPrepared + 1)); // the blocks handed over
}

// The ring is topped up only when it runs low: refills that leave more than
// the mark prepared do not ask for the play task; the one at the mark does,
// and the ring is full again while the tick goes on (no further refill).
TEST_F(PlayingRamp, WorkerIsWokenOnlyWhenTheRingRunsLow) {
    ASSERT_TRUE(WaitFor([&] { return ch.impl.blocksPrepared() == kPrepared; }));
    const uint64_t wakes = ch.impl.playWakes();
    const uint32_t quiet = kPrepared - CTDMAudioImpl::kRefillMark - 1;
    for (uint32_t b = 0; b < quiet; ++b)
        EXPECT_EQ(ch.refill(), RampFrom(160 * b, 160));
    EXPECT_EQ(ch.impl.playWakes(), wakes);
    EXPECT_EQ(ch.refill(), RampFrom(160 * quiet, 160));
    EXPECT_EQ(ch.impl.playWakes(), wakes + 1);
    ASSERT_TRUE(WaitFor([&] { return ch.impl.blocksPrepared() == kPrepared; }));
}

TEST_F(PlayingRamp, TwoRefillsBeforeTheWorkerWakesGiveOneBlockInTheSecond) {
    ASSERT_TRUE(WaitFor([&] { return ch.impl.blocksPrepared() == kPrepared; }));
    Bytes prepared(160, 0xFF), first(160, 0xFF), second(160, 0xFF);
    {
        std::lock_guard hold(ch.impl.sourceMutex()); // the worker cannot serve yet
        for (uint32_t b = 0; b < kPrepared; ++b)
            OnPlayRefill(ch.audio, prepared.data(), 160); // takes the prepared blocks
        OnPlayRefill(ch.audio, first.data(), 160);
        OnPlayRefill(ch.audio, second.data(), 160);
    }
    ASSERT_TRUE(WaitFor([&] { return ch.impl.refillsServed() == kPrepared + 1u; }));
    EXPECT_EQ(prepared, RampFrom(160 * (kPrepared - 1), 160));
    EXPECT_EQ(first, Bytes(160, 0xFF));
    EXPECT_EQ(second, RampFrom(160 * kPrepared, 160));
    EXPECT_EQ(ch.refill(), RampFrom(160 * (kPrepared + 1), 160)); // the next block, not one skipped
    EXPECT_EQ(ch.impl.refillsServed(), kPrepared + 2u);
}

// A block the worker writes more than a frame after its refill, or not at
// all before the next refill, is heard in part or not at all: counted.
TEST_F(PlayingRamp, LateBlocksAreCounted) {
    ASSERT_TRUE(WaitFor([&] { return ch.impl.blocksPrepared() == kPrepared; }));
    Bytes taken(160, 0xFF), late(160, 0xFF);
    {
        std::lock_guard hold(ch.impl.sourceMutex());
        for (uint32_t b = 0; b < kPrepared; ++b)
            OnPlayRefill(ch.audio, taken.data(), 160); // the prepared blocks
        OnPlayRefill(ch.audio, late.data(), 160);
        std::this_thread::sleep_for(std::chrono::milliseconds(15)); // the engine sent its first frame
    }
    ASSERT_TRUE(WaitFor([&] { return ch.impl.refillsServed() == kPrepared + 1u; }));
    EXPECT_EQ(late, RampFrom(160 * kPrepared, 160));
    EXPECT_EQ(ch.impl.lateBlocks(), 1u);
    ASSERT_TRUE(WaitFor([&] { return ch.impl.blocksPrepared() == kPrepared; }));
    Bytes skipped(160, 0xFF), b(160, 0xFF);
    {
        std::lock_guard hold(ch.impl.sourceMutex());
        for (uint32_t k = 0; k < kPrepared; ++k)
            OnPlayRefill(ch.audio, taken.data(), 160);
        OnPlayRefill(ch.audio, skipped.data(), 160);
        OnPlayRefill(ch.audio, b.data(), 160); // the previous one was never written: silence
        EXPECT_EQ(ch.impl.lateBlocks(), 2u);
    }
    // b is written before it goes.
    ASSERT_TRUE(WaitFor([&] { return ch.impl.refillsServed() == 2 * kPrepared + 2u; }));
    EXPECT_EQ(skipped, Bytes(160, 0xFF));
    EXPECT_EQ(b, RampFrom(160 * (2 * kPrepared + 1), 160));
}

// The source's last block reaches the engine before IsPlayFinished turns 1:
// with the worker held, the refill hands it over and playback is not yet over.
TEST(Play, LastBlockIsHandedOverBeforePlayIsFinished) {
    TempDir dir;
    WriteFile(dir.file("p.ul"), Ramp(400)); // blocks of 160, 160 and the last 80
    Channel ch;
    ASSERT_EQ(ch.audio.LoadPcmFile(dir.file("p.ul").c_str(), LC_PCM_MULAW), 1);
    ASSERT_EQ(ch.audio.Play(), 1);
    EXPECT_EQ(ch.refill(), Ramp(160));
    EXPECT_EQ(ch.refill(), RampFrom(160, 160));
    ASSERT_TRUE(WaitFor([&] { return ch.impl.blockPrepared(); }));
    EXPECT_EQ(ch.audio.GetCurPos(), 320u);
    Bytes last(160, 0xFF);
    {
        std::lock_guard hold(ch.impl.sourceMutex());
        OnPlayRefill(ch.audio, last.data(), 160);
        Bytes expected = RampFrom(320, 80);
        expected.resize(160, 0xFF);
        EXPECT_EQ(last, expected);
        EXPECT_EQ(ch.audio.GetCurPos(), 400u);
        EXPECT_EQ(ch.audio.IsPlayFinished(), 0); // the end-of-data stop has not run
    }
    ASSERT_TRUE(WaitFor([&] { return ch.audio.IsPlayFinished() == 1; }));
    EXPECT_EQ(ch.impl.refillsServed(), 3u);
    EXPECT_EQ(ch.audio.GetCurPos(), 0u);
    EXPECT_EQ(ch.refillNoWorker(), Bytes(160, 0xFF)); // nothing plays any more
}

// Pause with the last block prepared, then Play: the block is still heard
// and playback ends, rather than the source restarting at 0.
TEST(Play, PauseWithTheLastBlockPreparedResumesIntoIt) {
    TempDir dir;
    WriteFile(dir.file("p.ul"), Ramp(320)); // two whole blocks, then the empty end
    Channel ch;
    ASSERT_EQ(ch.audio.LoadPcmFile(dir.file("p.ul").c_str(), LC_PCM_MULAW), 1);
    ASSERT_EQ(ch.audio.Play(), 1);
    EXPECT_EQ(ch.refill(), Ramp(160));
    ASSERT_TRUE(WaitFor([&] { return ch.impl.blockPrepared(); }));
    EXPECT_EQ(ch.audio.GetCurPos(), 160u);
    EXPECT_EQ(ch.audio.Pause(), 1);
    ASSERT_EQ(ch.audio.Play(), 1);
    EXPECT_EQ(ch.refill(), RampFrom(160, 160));
    EXPECT_EQ(ch.refill(), Bytes(160, 0xFF));
    EXPECT_EQ(ch.audio.IsPlayFinished(), 1);
}

// SeekTo and Stop drop the prepared block: the next refill plays the new position.
TEST_F(PlayingRamp, SeekAndStopDropThePreparedBlock) {
    ASSERT_TRUE(WaitFor([&] { return ch.impl.blockPrepared(); }));
    EXPECT_EQ(ch.audio.SeekTo(500), 1);
    EXPECT_EQ(ch.refill(), RampFrom(500, 160));
    ASSERT_TRUE(WaitFor([&] { return ch.impl.blockPrepared(); }));
    EXPECT_EQ(ch.audio.Stop(), 1);
    EXPECT_FALSE(ch.impl.blockPrepared());
    ASSERT_EQ(ch.audio.Play(), 1);
    EXPECT_EQ(ch.refill(), Ramp(160));
}

// Echo and a pushed block are overwritten by the play block of the same
// refill, whether the block was prepared or comes from the worker later.
TEST(Play, PlayBlockWinsOverEchoAndPush) {
    TempDir dir;
    const size_t bytes = 160 * kPrepared + 80;
    WriteFile(dir.file("p.ul"), Ramp(bytes));
    Channel ch;
    ASSERT_EQ(ch.audio.EchoStart(), 1);
    ASSERT_EQ(ch.audio.LoadPcmFile(dir.file("p.ul").c_str(), LC_PCM_MULAW), 1);
    const Bytes pushed(160, 0x42);
    ch.audio.PutPcmData(pushed.data(), 160, 0);
    ASSERT_EQ(ch.audio.Play(), 1);
    ASSERT_TRUE(WaitFor([&] { return ch.impl.blocksPrepared() == kPrepared; }));
    EXPECT_EQ(ch.refill(), Ramp(160)); // prepared: copied over echo and push at once
    Bytes dest(160, 0xFF);
    {
        std::lock_guard hold(ch.impl.sourceMutex());
        for (uint32_t b = 1; b < kPrepared; ++b) {
            OnPlayRefill(ch.audio, dest.data(), 160); // takes the prepared blocks
            EXPECT_EQ(dest, RampFrom(160 * b, 160)) << b;
        }
        ch.audio.PutPcmData(pushed.data(), 160, 0);
        OnPlayRefill(ch.audio, dest.data(), 160); // none prepared: push now, the worker's block later
        EXPECT_EQ(dest, pushed);
    }
    ASSERT_TRUE(WaitFor([&] { return ch.audio.IsPlayFinished() == 1; }));
    Bytes expected = RampFrom(bytes - 80, 80); // the last 80 over the pushed bytes
    expected.resize(160, 0x42);
    EXPECT_EQ(dest, expected);
}

TEST(Play, PlayAtTheEndRestartsAtZero) {
    TempDir dir;
    WriteFile(dir.file("p.ul"), Ramp(400));
    Channel ch;
    ASSERT_EQ(ch.audio.LoadPcmFile(dir.file("p.ul").c_str(), LC_PCM_MULAW), 1);
    EXPECT_EQ(ch.audio.SeekTo(400), 1);
    EXPECT_EQ(ch.audio.GetCurPos(), 400u);
    ASSERT_EQ(ch.audio.Play(), 1);
    ASSERT_TRUE(WaitFor([&] { return ch.impl.blocksPrepared() == 3; }));
    EXPECT_EQ(ch.audio.GetCurPos(), 0u); // from 0; the whole source is prepared, none heard
    EXPECT_EQ(ch.refill(), Ramp(160));
    EXPECT_EQ(ch.audio.GetCurPos(), 160u);
}

TEST(Play, PlayMeasuresAGrowingFileAgain) {
    TempDir dir;
    WriteFile(dir.file("p.ul"), Ramp(320));
    Channel ch;
    ASSERT_EQ(ch.audio.LoadPcmFile(dir.file("p.ul").c_str(), LC_PCM_MULAW), 1);
    EXPECT_EQ(ch.audio.GetLength(), 320u);
    WriteFile(dir.file("p.ul"), Ramp(640));
    ASSERT_EQ(ch.audio.Play(), 1);
    EXPECT_EQ(ch.audio.GetLength(), 640u);
    EXPECT_EQ(ch.playToEnd().size(), 5u);
}

// The file reader's read-ahead window: blocks read one after the other,
// reads across the window's edge and larger than it give the file's bytes;
// bytes appended to the file are read once size() has measured it again.
TEST(FileReaderWindow, ReadsGiveTheFileAcrossTheWindowAndAfterGrowth) {
    TempDir dir;
    const size_t total = FileReader::kWindowBytes * 2 + 1000;
    const Bytes content = Ramp(total);
    WriteFile(dir.file("f.ul"), content);
    FileReader reader(dir.file("f.ul").c_str());
    ASSERT_TRUE(reader.valid());
    for (size_t at = 0; at < total; at += 160) {
        Bytes got(160);
        const size_t n = reader.readAt(at, got);
        ASSERT_EQ(n, std::min<size_t>(160, total - at)) << at;
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + static_cast<long>(n),
                               content.begin() + static_cast<long>(at)))
            << at;
    }
    Bytes large(FileReader::kWindowBytes + 7);
    ASSERT_EQ(reader.readAt(333, large), large.size());
    EXPECT_TRUE(std::equal(large.begin(), large.end(), content.begin() + 333));
    Bytes tail(100);
    EXPECT_EQ(reader.readAt(total - 40, tail), 40u);

    std::ofstream(dir.file("f.ul"), std::ios::binary | std::ios::app).write("\x01\x02\x03", 3);
    EXPECT_EQ(reader.size(), total + 3);
    ASSERT_EQ(reader.readAt(total - 1, tail), 4u);
    EXPECT_EQ(tail[0], content.back());
    EXPECT_EQ(tail[3], 3);
}

TEST(Play, NothingLoaded) {
    Channel ch;
    EXPECT_EQ(ch.audio.SeekTo(100), 1);
    EXPECT_EQ(ch.audio.GetCurPos(), 0u);
    EXPECT_EQ(ch.audio.Play(), 0);
    EXPECT_EQ(ch.audio.Stop(), 1);
    EXPECT_EQ(ch.audio.Close(), 1);
    EXPECT_EQ(ch.audio.Pause(), 1);
}

TEST_F(PlayingRamp, CloseReleasesTheSource) {
    ch.refill();
    EXPECT_EQ(ch.audio.Close(), 1);
    EXPECT_EQ(ch.audio.IsPlayFinished(), 1);
    EXPECT_EQ(ch.audio.GetLength(), 0u);
    EXPECT_EQ(ch.audio.Play(), 0);
}

TEST(Play, LoadingWhilePlayingPlaysTheNewSourceFromItsStart) {
    TempDir dir;
    WriteFile(dir.file("a.ul"), Bytes(800, 0x10));
    WriteFile(dir.file("b.ul"), Ramp(800));
    Channel ch;
    ASSERT_EQ(ch.audio.LoadPcmFile(dir.file("a.ul").c_str(), LC_PCM_MULAW), 1);
    ASSERT_EQ(ch.audio.Play(), 1);
    EXPECT_EQ(ch.refill(), Bytes(160, 0x10));
    ASSERT_EQ(ch.audio.LoadPcmFile(dir.file("b.ul").c_str(), LC_PCM_MULAW), 1);
    EXPECT_EQ(ch.refill(), Ramp(160));
}

TEST(Play, DamagedWaveFilesAreRefused) {
    TempDir dir;
    const Bytes data = Chunk("data", Bytes(100, 1));
    const std::vector<Bytes> bad = {
        Riff({Chunk("fmt ", Fmt(1, 1, 0, 16, 2)), data}),
        Riff({Chunk("fmt ", Fmt(1, 0, 8000, 16, 2)), data}),
        Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16, 2, Bytes(22))), data}),
        Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16, 2)), Chunk("data", Bytes(100, 1), 100000)}),
        Bytes{'R', 'I', 'F', 'F', 0x20, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm'},
    };
    WriteFile(dir.file("good.ul"), Ramp(400));
    Channel ch;
    for (size_t i = 0; i < bad.size(); ++i) {
        ASSERT_EQ(ch.audio.LoadPcmFile(dir.file("good.ul").c_str(), LC_PCM_MULAW), 1);
        WriteFile(dir.file("bad.wav"), bad[i]);
        EXPECT_EQ(ch.audio.LoadWaveFile(dir.file("bad.wav").c_str()), 0) << i;
        EXPECT_EQ(ch.audio.GetLength(), 0u) << i;
        EXPECT_EQ(ch.audio.Play(), 0) << i;
    }
    EXPECT_EQ(ch.audio.LoadWaveFile(dir.file("missing.wav").c_str()), 0);
    EXPECT_EQ(ch.audio.LoadWaveFile(dir.file("").c_str()), 0); // a folder
    EXPECT_EQ(ch.audio.LoadWaveFile(nullptr), 0);
}

TEST(Play, WaveWhoseFileEndsEarlyPlaysWhatIsThere) {
    TempDir dir;
    const auto samples = Tone(1000);
    Bytes w = PcmWave(8000, 1, samples);
    w.resize(44 + 2 * 500); // RIFF and data still say 1000 samples
    WriteFile(dir.file("cut.wav"), w);
    Channel ch;
    ASSERT_EQ(ch.audio.LoadWaveFile(dir.file("cut.wav").c_str()), 1);
    EXPECT_EQ(ch.audio.GetLength(), 500u);
    ASSERT_EQ(ch.audio.Play(), 1);
    const auto blocks = ch.playToEnd();
    ASSERT_EQ(blocks.size(), 4u);
    for (size_t i = 0; i < 480; ++i)
        ASSERT_EQ(blocks[i / 160][i % 160], LinearToUlaw(samples[i]));
}

TEST(Play, RecordingLeftByACrashLoadsFromItsLength) {
    TempDir dir;
    AdpcmFile f = MakeAdpcm(3);
    // The header as the start of a recording writes it, sizes all 0.
    const auto start = AdpcmWaveHeader(0, false);
    std::copy(start.begin(), start.end(), f.wave.begin());
    f.wave.resize(60 + 3 * 256 + 77); // and a partial block the crash cut off
    WriteFile(dir.file("crash.wav"), f.wave);
    Channel ch;
    ASSERT_EQ(ch.audio.LoadWaveFile(dir.file("crash.wav").c_str()), 1);
    EXPECT_EQ(ch.audio.GetLength(), 1515u);
    ASSERT_EQ(ch.audio.Play(), 1);
    Bytes expected = f.expected;
    expected.resize(10 * 160, 0xFF);
    EXPECT_EQ(Concat(ch.playToEnd()), expected);
    EXPECT_EQ(ReadFile(dir.file("crash.wav")), f.wave); // the file itself is not changed
}

TEST(Play, WaveResourceWithoutHeaderPlaysAsRaw8kPcm) {
    std::vector<int16_t> samples = Tone(400);
    Bytes raw;
    for (int16_t s : samples)
        Put16(raw, static_cast<uint16_t>(s));
    const ResourceEntry entries[] = {{3, "WAVE", raw.data(), raw.size()}};
    const ResourceModule module{entries, 1};
    Channel ch;
    ASSERT_EQ(ch.audio.LoadWaveResource(&module, 3, "WAVE"), 1);
    EXPECT_EQ(ch.audio.GetLength(), 400u);
    ASSERT_EQ(ch.audio.Play(), 1);
    const auto blocks = ch.playToEnd();
    ASSERT_EQ(blocks.size(), 3u);
    for (size_t i = 0; i < 320; ++i)
        ASSERT_EQ(blocks[i / 160][i % 160], LinearToUlaw(samples[i]));
}

class AnyBlockSize : public ::testing::TestWithParam<uint32_t> {};

TEST_P(AnyBlockSize, AdpcmAndPcmPlayContinuously) {
    const uint32_t n = GetParam();
    TempDir dir;
    const AdpcmFile f = MakeAdpcm(7);
    WriteFile(dir.file("a.wav"), f.wave);
    Channel ch(n);
    ASSERT_EQ(ch.audio.LoadWaveFile(dir.file("a.wav").c_str()), 1);
    ASSERT_EQ(ch.audio.Play(), 1);
    Bytes all = Concat(ch.playToEnd());
    ASSERT_GE(all.size(), f.expected.size());
    EXPECT_EQ(Bytes(all.begin(), all.begin() + static_cast<long>(f.expected.size())), f.expected);

    const auto samples = Tone(3000);
    WriteFile(dir.file("p.wav"), PcmWave(8000, 1, samples));
    ASSERT_EQ(ch.audio.LoadWaveFile(dir.file("p.wav").c_str()), 1);
    ASSERT_EQ(ch.audio.Play(), 1);
    all = Concat(ch.playToEnd());
    const size_t whole = 3000 / n * n;
    for (size_t i = 0; i < whole; ++i)
        ASSERT_EQ(all[i], LinearToUlaw(samples[i])) << i;
}
INSTANTIATE_TEST_SUITE_P(Play, AnyBlockSize, ::testing::Values(1u, 37u, 160u, 240u, 505u, 1000u, 4000u));

TEST(Echo, ReturnsTheLine4160SamplesLater) {
    Channel ch;
    ASSERT_EQ(ch.audio.EchoStart(), 1);
    Bytes out;
    for (uint32_t k = 0; k < 80; ++k) {
        const Bytes o = ch.refillNoWorker();
        out.insert(out.end(), o.begin(), o.end());
        Bytes in(160);
        for (uint32_t j = 0; j < 160; ++j)
            in[j] = static_cast<uint8_t>(1 + (160 * k + j) % 251);
        ch.record(in);
    }
    for (size_t t = 0; t < out.size(); ++t) {
        const uint8_t expected = t < 4160 ? 0 : static_cast<uint8_t>(1 + (t - 4160) % 251);
        ASSERT_EQ(out[t], expected) << t;
    }
    EXPECT_EQ(ch.audio.EchoStop(), 1);
    EXPECT_EQ(ch.refillNoWorker(), Bytes(160, 0xFF));
    EXPECT_EQ(ch.audio.EchoStop(), 1);
}

TEST_F(PlayingRamp, EchoIsRefusedWhilePlayingOrRecording) {
    EXPECT_EQ(ch.audio.EchoStart(), 0);
    ch.audio.Stop();
    ASSERT_EQ(ch.audio.SaveToWaveFile(dir.file("r.wav").c_str()), 1);
    ASSERT_EQ(ch.audio.RecStart(), 1);
    EXPECT_EQ(ch.audio.EchoStart(), 0);
    ch.audio.RecStop();
    EXPECT_EQ(ch.audio.EchoStart(), 1);
}

TEST(Push, OneBlockOfExactlyBlockSizeAndTheLatestWins) {
    Channel ch;
    const Bytes a = Ramp(200), b(160, 0x42);
    EXPECT_EQ(ch.audio.PutPcmData(a.data(), 200, 9), 1); // one block taken; the flag is not used
    EXPECT_EQ(ch.audio.PutPcmData(b.data(), 160, 0), 1);
    EXPECT_EQ(ch.refillNoWorker(), b);
    EXPECT_EQ(ch.refillNoWorker(), Bytes(160, 0xFF)); // consumed
    EXPECT_EQ(ch.audio.PutPcmData(nullptr, 160, 0), 0);
}

TEST(Push, ShorterThanABlockIsRefusedAndKeepsThePendingBlock) {
    Channel ch;
    const Bytes a = Ramp(160), shortBlock(159, 0x42);
    ASSERT_EQ(ch.audio.PutPcmData(a.data(), 160, 0), 1);
    EXPECT_EQ(ch.audio.PutPcmData(shortBlock.data(), 159, 0), 0);
    EXPECT_EQ(ch.audio.PutPcmData(shortBlock.data(), 0, 0), 0);
    EXPECT_EQ(ch.refillNoWorker(), a);
}

TEST(Push, OverwritesEchoOfTheSameRefill) {
    Channel ch;
    ASSERT_EQ(ch.audio.EchoStart(), 1);
    const Bytes a = Ramp(160);
    ch.audio.PutPcmData(a.data(), 160, 0);
    EXPECT_EQ(ch.refillNoWorker(), a);
    EXPECT_EQ(ch.refillNoWorker(), Bytes(160, 0)); // the echo ring's zeros again
}

// Application threads stop, reload and close while the tick keeps asking
// for blocks: no block is read from a source being replaced (run under TSan).
TEST(PlayThreads, StopLoadAndCloseRaceTheWorker) {
    TempDir dir;
    const AdpcmFile f = MakeAdpcm(40);
    WriteFile(dir.file("a.wav"), f.wave);
    WriteFile(dir.file("p.ul"), Ramp(4000));
    Channel ch;
    std::atomic<bool> done{false};
    std::thread tick([&] {
        Bytes dest(160);
        while (!done.load()) {
            OnPlayRefill(ch.audio, dest.data(), 160);
            OnRecordedBlock(ch.audio, dest.data(), 160);
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 200; ++i) {
        ch.audio.LoadWaveFile(dir.file("a.wav").c_str());
        ch.audio.Play();
        if (i % 3 == 0)
            ch.audio.LoadPcmFile(dir.file("p.ul").c_str(), LC_PCM_MULAW);
        ch.audio.SeekTo(static_cast<unsigned long>(i * 37));
        if (i % 5 == 0)
            ch.audio.Pause();
        ch.audio.Play();
        if (i % 2)
            ch.audio.Stop();
        else
            ch.audio.Close();
        ch.audio.IsPlayFinished();
    }
    done = true;
    tick.join();
    EXPECT_EQ(ch.audio.IsPlayFinished(), 1);
}

// Prompt after prompt, and a Play after Stop, are served by the process's
// worker pool: no play starts a thread of its own.
TEST(PlayThreads, PromptAfterPromptStartsNoThread) {
    TempDir dir;
    WriteFile(dir.file("a.ul"), Ramp(400));
    WriteFile(dir.file("b.ul"), Ramp(200));
    Channel ch;
    const int threads = ThreadCount();
    for (const char* name : {"a.ul", "b.ul", "a.ul"}) {
        ASSERT_EQ(ch.audio.LoadPcmFile(dir.file(name).c_str(), LC_PCM_MULAW), 1);
        ASSERT_EQ(ch.audio.Play(), 1);
        ch.playToEnd();
        EXPECT_EQ(ch.audio.IsPlayFinished(), 1) << name;
    }
    EXPECT_EQ(ch.audio.Stop(), 1);
    ASSERT_EQ(ch.audio.Play(), 1);
    EXPECT_EQ(ch.refill(), Ramp(160));
    EXPECT_EQ(ThreadCount(), threads);
}

// Play again just as the play task stops itself at the end of a short
// source: the new play is served from its start, never twice at once.
TEST(PlayThreads, PlayRacingTheEndOfTheSource) {
    TempDir dir;
    WriteFile(dir.file("short.ul"), Ramp(100)); // ends on the first refill
    Channel ch;
    ASSERT_EQ(ch.audio.LoadPcmFile(dir.file("short.ul").c_str(), LC_PCM_MULAW), 1);
    Bytes dest(160);
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(ch.audio.Play(), 1);
        const uint64_t before = ch.impl.refillsServed();
        OnPlayRefill(ch.audio, dest.data(), 160);
        // The refill is served, or a refill still pending from the play
        // before took this play's only block, which ended it.
        if (i % 3 == 0) {
            ASSERT_TRUE(
                WaitFor([&] { return ch.impl.refillsServed() > before || ch.audio.IsPlayFinished() == 1; }));
        }
    }
    ASSERT_EQ(ch.audio.Stop(), 1); // a refill still pending would otherwise take the next play's block
    ASSERT_EQ(ch.audio.Play(), 1);
    EXPECT_EQ(ch.refill(), [] {
        Bytes b = Ramp(100);
        b.resize(160, 0xFF);
        return b;
    }());
    EXPECT_EQ(ch.audio.IsPlayFinished(), 1);
}

} // namespace
} // namespace lc::audio::test
