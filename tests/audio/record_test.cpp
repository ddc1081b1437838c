// SPDX-License-Identifier: Apache-2.0
// Recording through the engine-facing block delivery: the IMA ADPCM wave
// file and its header, the three PCM forms, the dropped remainder, a full
// disk, a recording copied before it was finished, and RecStart/RecStop
// racing the tick.
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <csignal>

#include "audio_test_support.h"
#include "g711.h"
#include "ima_adpcm.h"
#include "record_sink.h"

namespace lc::audio::test {
namespace {

// Mu-law blocks of a tone, `blocks` of `n` bytes.
std::vector<Bytes> LineAudio(size_t blocks, uint32_t n) {
    std::vector<Bytes> out;
    for (size_t b = 0; b < blocks; ++b) {
        Bytes block(n);
        for (uint32_t j = 0; j < n; ++j) {
            const double t = static_cast<double>(b * n + j) / 8000;
            block[j] =
                dsp::LinearToUlaw(static_cast<int16_t>(std::lround(9000 * std::sin(2 * M_PI * 523 * t))));
        }
        out.push_back(block);
    }
    return out;
}

// The 256-byte blocks our encoder makes of these mu-law bytes, whole groups of 505 only.
Bytes ExpectedAdpcm(const Bytes& ulaw) {
    dsp::ImaEncoder enc;
    Bytes data;
    std::vector<int16_t> pcm(505);
    uint8_t block[256];
    for (size_t at = 0; at + 505 <= ulaw.size(); at += 505) {
        for (size_t i = 0; i < 505; ++i)
            pcm[i] = dsp::UlawToLinear(ulaw[at + i]);
        enc.encodeBlock(pcm, block);
        data.insert(data.end(), block, block + 256);
    }
    return data;
}

TEST(Record, WaveOf1200SamplesHoldsTwoBlocks) {
    TempDir dir;
    Channel ch(240);
    ASSERT_EQ(ch.audio.SaveToWaveFile(dir.file("r.wav").c_str()), 1);
    ASSERT_EQ(ch.audio.RecStart(), 1);
    const auto blocks = LineAudio(5, 240); // 1200 samples
    for (const auto& b : blocks)
        ch.record(b);
    ASSERT_EQ(ch.audio.RecStop(), 1);
    EXPECT_EQ(ch.audio.GetRecLength(), 1010u);
    const Bytes file = ReadFile(dir.file("r.wav"));
    ASSERT_EQ(file.size(), 60u + 512);
    EXPECT_EQ(Get32(file, 4), 564u);
    EXPECT_EQ(Get32(file, 48), 1010u);
    EXPECT_EQ(Get32(file, 56), 512u);
    // The step index carries from the first block into the second; the last 190 samples are dropped.
    EXPECT_EQ(Bytes(file.begin() + 60, file.end()), ExpectedAdpcm(Concat(blocks)));
}

// A key marks where its tone began; RecStop ends the recording there when
// only the key and quiet came after it. 20 blocks of 160 samples are
// recorded; the key begins 140 samples into block 11 (after 1900 samples)
// and is reported before block 13.
TEST(Record, RecordingEndedByAKeyEndsWhereTheKeyBegan) {
    constexpr uint32_t kKeyAt = 1900;
    struct Case {
        const char* what;
        bool wave;
        bool loudAfterKey; // speech in the fourth block after the key's report
        uint32_t samples;  // what the file keeps
    };
    const Case cases[] = {
        {"wave: the coded blocks before the key", true, false, 1900 / 505 * 505},
        {"wave: speech after the key keeps all", true, true, 3200 / 505 * 505},
        {"mu-law: exactly up to the key", false, false, kKeyAt},
        {"mu-law: speech after the key keeps all", false, true, 3200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Channel ch(160);
        const std::string path = dir.file("r");
        ASSERT_EQ(c.wave ? ch.audio.SaveToWaveFile(path.c_str())
                         : ch.audio.SaveToPcmFile(path.c_str(), LC_PCM_MULAW),
                  1);
        ASSERT_EQ(ch.audio.RecStart(), 1);
        const auto loud = LineAudio(20, 160);
        for (size_t b = 0; b < 20; ++b) {
            if (b == 13)
                OnReceivedKey(ch.audio, static_cast<int32_t>(kKeyAt) - 13 * 160);
            const bool quiet = b > 13 && !(c.loudAfterKey && b == 16);
            ch.record(quiet ? Bytes(160, 0xFF) : loud[b]);
        }
        ASSERT_EQ(ch.audio.RecStop(), 1);
        EXPECT_EQ(ch.audio.GetRecLength(), c.samples);
        const Bytes file = ReadFile(path);
        EXPECT_EQ(file.size(), c.wave ? 60u + c.samples / 505 * 256 : c.samples);
        if (c.wave) {
            EXPECT_EQ(Get32(file, 48), c.samples);
        }
    }
}

// A key received while not recording marks nothing.
TEST(Record, KeyBeforeRecStartIsForgotten) {
    TempDir dir;
    Channel ch(160);
    ASSERT_EQ(ch.audio.SaveToPcmFile(dir.file("r").c_str(), LC_PCM_MULAW), 1);
    OnReceivedKey(ch.audio, 0);
    ASSERT_EQ(ch.audio.RecStart(), 1);
    for (int b = 0; b < 4; ++b)
        ch.record(Bytes(160, 0xFF));
    ASSERT_EQ(ch.audio.RecStop(), 1);
    EXPECT_EQ(ReadFile(dir.file("r")).size(), 640u);
}

TEST(Record, RecStopRightAfterRecStartLeavesAnEmptyWave) {
    TempDir dir;
    Channel ch;
    ASSERT_EQ(ch.audio.SaveToWaveFile(dir.file("r.wav").c_str()), 1);
    ASSERT_EQ(ch.audio.RecStart(), 1);
    ASSERT_EQ(ch.audio.RecStop(), 1);
    const Bytes file = ReadFile(dir.file("r.wav"));
    ASSERT_EQ(file.size(), 60u);
    EXPECT_EQ(Get32(file, 4), 52u);
    EXPECT_EQ(Get32(file, 48), 0u);
    EXPECT_EQ(Get32(file, 56), 0u);
}

TEST(Record, NeedsARecordFile) {
    TempDir dir;
    Channel ch;
    EXPECT_EQ(ch.audio.RecStart(), 0);
    EXPECT_EQ(ch.audio.RecStop(), 0);
    EXPECT_EQ(ch.audio.SaveToWaveFile(dir.file("no/such/folder.wav").c_str()), 0);
    EXPECT_EQ(ch.audio.RecStart(), 0);
    EXPECT_EQ(ch.audio.SaveToPcmFile(nullptr, LC_PCM_MULAW), 0);
    ASSERT_EQ(ch.audio.SaveToPcmFile(dir.file("r.ul").c_str(), LC_PCM_MULAW), 1);
    ASSERT_EQ(ch.audio.RecStart(), 1);
    ASSERT_EQ(ch.audio.RecStop(), 1);
    EXPECT_EQ(ch.audio.RecStop(), 0); // the file was closed
}

TEST(Record, PcmFormsConvertEachByteOnce) {
    TempDir dir;
    const auto blocks = LineAudio(4, 160);
    const Bytes ulaw = Concat(blocks);
    Channel ch;
    for (uint8_t form : {LC_PCM_MULAW, LC_PCM_ALAW, LC_PCM_LINEAR16}) {
        const std::string path = dir.file("r" + std::to_string(form));
        ASSERT_EQ(ch.audio.SaveToPcmFile(path.c_str(), form), 1);
        ASSERT_EQ(ch.audio.RecStart(), 1);
        for (const auto& b : blocks)
            ch.record(b);
        ASSERT_EQ(ch.audio.RecStop(), 1);
        EXPECT_EQ(ch.audio.GetRecLength(), 640u) << int{form};
        Bytes expected;
        for (uint8_t u : ulaw) {
            if (form == LC_PCM_MULAW)
                expected.push_back(u);
            if (form == LC_PCM_ALAW)
                expected.push_back(dsp::UlawToAlaw(u));
            if (form == LC_PCM_LINEAR16)
                Put16(expected, static_cast<uint16_t>(dsp::UlawToLinear(u)));
        }
        EXPECT_EQ(ReadFile(path), expected) << int{form};
    }
}

TEST(Record, BlocksAfterRecStopAreIgnored) {
    TempDir dir;
    Channel ch;
    ASSERT_EQ(ch.audio.SaveToPcmFile(dir.file("r.ul").c_str(), LC_PCM_MULAW), 1);
    ASSERT_EQ(ch.audio.RecStart(), 1);
    ch.record(Bytes(160, 1));
    ASSERT_EQ(ch.audio.RecStop(), 1);
    ch.record(Bytes(160, 2));
    EXPECT_EQ(ReadFile(dir.file("r.ul")), Bytes(160, 1));
}

TEST(Record, NewRecordFileWhileRecordingFinishesTheFirst) {
    TempDir dir;
    Channel ch;
    ASSERT_EQ(ch.audio.SaveToWaveFile(dir.file("a.wav").c_str()), 1);
    ASSERT_EQ(ch.audio.RecStart(), 1);
    for (const auto& b : LineAudio(10, 160))
        ch.record(b);
    ASSERT_EQ(ch.audio.SaveToWaveFile(dir.file("b.wav").c_str()), 1);
    const Bytes a = ReadFile(dir.file("a.wav"));
    ASSERT_EQ(a.size(), 60u + 3 * 256);
    EXPECT_EQ(Get32(a, 56), 768u);
    ASSERT_EQ(ch.audio.RecStart(), 1);
    EXPECT_EQ(ch.audio.GetRecLength(), 0u);
    ASSERT_EQ(ch.audio.RecStop(), 1);
}

TEST(Record, RecordingPlaysBackAsItsDecoding) {
    TempDir dir;
    const auto blocks = LineAudio(20, 160); // 3200 samples: 6 coded blocks
    Channel ch;
    ASSERT_EQ(ch.audio.SaveToWaveFile(dir.file("r.wav").c_str()), 1);
    ASSERT_EQ(ch.audio.RecStart(), 1);
    for (const auto& b : blocks)
        ch.record(b);
    ASSERT_EQ(ch.audio.RecStop(), 1);
    ASSERT_EQ(ch.audio.LoadWaveFile(dir.file("r.wav").c_str()), 1);
    EXPECT_EQ(ch.audio.GetLength(), 6u * 505);
    ASSERT_EQ(ch.audio.Play(), 1);
    const Bytes played = Concat(ch.playToEnd());
    const Bytes coded = ExpectedAdpcm(Concat(blocks));
    std::vector<int16_t> out(505);
    for (size_t b = 0; b < 6; ++b) {
        dsp::ImaDecodeBlock(std::span(&coded[b * 256], 256), out);
        for (size_t i = 0; i < 505; ++i)
            ASSERT_EQ(played[b * 505 + i], dsp::LinearToUlaw(out[i]));
    }
}

// A full disk (here: the file-size limit) in the middle of a recording: the
// blocks written before stay, the final header describes exactly them, and
// RecStop reports the failure.
TEST(Record, FullDiskKeepsAHeaderForTheBlocksWritten) {
    TempDir dir;
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    Channel ch;
    ASSERT_EQ(ch.audio.SaveToWaveFile(dir.file("r.wav").c_str()), 1);
    ASSERT_EQ(ch.audio.RecStart(), 1);
    rlimit small = old;
    small.rlim_cur = 60 + 3 * 256 + 100; // room for three blocks and part of a fourth
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto blocks = LineAudio(40, 160); // 12 coded blocks' worth
    for (const auto& b : blocks)
        ch.record(b);
    errno = 0;
    EXPECT_EQ(ch.audio.RecStop(), 0); // the failed writes are reported
    EXPECT_EQ(errno, EFBIG);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_EQ(ch.audio.GetRecLength(), 3u * 505);
    const Bytes file = ReadFile(dir.file("r.wav"));
    ASSERT_EQ(file.size(), 60u + 3 * 256); // the partial fourth block is cut off
    EXPECT_EQ(Get32(file, 4), 52u + 768);
    EXPECT_EQ(Get32(file, 48), 1515u);
    EXPECT_EQ(Get32(file, 56), 768u);
    const Bytes coded = ExpectedAdpcm(Concat(blocks));
    EXPECT_EQ(Bytes(file.begin() + 60, file.end()), Bytes(coded.begin(), coded.begin() + 768));
    ASSERT_EQ(ch.audio.LoadWaveFile(dir.file("r.wav").c_str()), 1);
    EXPECT_EQ(ch.audio.GetLength(), 1515u);
}

// No room even for the header: no file is left, and the cause is told.
TEST(Record, HeaderThatCannotBeWrittenLeavesNoFile) {
    TempDir dir;
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 30;
    Channel ch;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    errno = 0;
    const int saved = ch.audio.SaveToWaveFile(dir.file("r.wav").c_str());
    const int error = errno;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(error, EFBIG);
    EXPECT_FALSE(std::filesystem::exists(dir.file("r.wav")));
    EXPECT_EQ(ch.audio.RecStart(), 0);
}

// A FIFO (or any file that is not a regular one) is refused at once, for
// playing and for recording, instead of waiting for the other end.
TEST(Record, FifoIsRefusedWithoutBlocking) {
    TempDir dir;
    const std::string fifo = dir.file("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Channel ch;
    EXPECT_EQ(ch.audio.LoadWaveFile(fifo.c_str()), 0);
    EXPECT_EQ(ch.audio.LoadPcmFile(fifo.c_str(), LC_PCM_MULAW), 0);
    EXPECT_EQ(ch.audio.SaveToWaveFile(fifo.c_str()), 0);
    EXPECT_EQ(ch.audio.SaveToPcmFile(fifo.c_str(), LC_PCM_MULAW), 0);
    EXPECT_EQ(ch.audio.SaveToWaveFile(dir.file("").c_str()), 0); // a folder
}

// The header on disk follows the recording at least once a second of audio.
TEST(Record, HeaderFollowsTheRecording) {
    TempDir dir;
    Channel ch;
    ASSERT_EQ(ch.audio.SaveToWaveFile(dir.file("r.wav").c_str()), 1);
    ASSERT_EQ(ch.audio.RecStart(), 1);
    const uint32_t every = RecordSink::kHeaderEveryBlocks;
    ASSERT_LE(every * 505, 8000u);
    for (const auto& b : LineAudio(every * 505 / 160 + 1, 160))
        ch.record(b);
    ASSERT_TRUE(WaitFor([&] { return ch.audio.GetRecLength() >= every * 505; }));
    const Bytes live = ReadFile(dir.file("r.wav"));
    EXPECT_EQ(Get32(live, 4), 52 + every * 256);
    EXPECT_EQ(Get32(live, 48), every * 505);
    EXPECT_EQ(Get32(live, 56), every * 256);
    ASSERT_EQ(ch.audio.RecStop(), 1);
}

TEST(Record, UnfinishedRecordingCopiedMidwayLoads) {
    TempDir dir;
    Channel ch;
    ASSERT_EQ(ch.audio.SaveToWaveFile(dir.file("r.wav").c_str()), 1);
    ASSERT_EQ(ch.audio.RecStart(), 1);
    for (const auto& b : LineAudio(12, 160))
        ch.record(b); // 1920 samples: 3 coded blocks
    ASSERT_TRUE(WaitFor([&] { return ch.audio.GetRecLength() == 1515; }));
    WriteFile(dir.file("copy.wav"), ReadFile(dir.file("r.wav"))); // what a crash now would leave
    ch.audio.RecStop();
    const Bytes copy = ReadFile(dir.file("copy.wav"));
    EXPECT_EQ(Get32(copy, 56), 0u);
    Channel player;
    ASSERT_EQ(player.audio.LoadWaveFile(dir.file("copy.wav").c_str()), 1);
    EXPECT_EQ(player.audio.GetLength(), 1515u);
}

TEST(RecordThreads, StartAndStopRaceTheTick) {
    TempDir dir;
    Channel ch;
    std::atomic<bool> done{false};
    std::thread tick([&] {
        const Bytes block(160, 0x33);
        while (!done.load()) {
            ch.record(block);
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 100; ++i) {
        const std::string path = dir.file("r" + std::to_string(i % 3));
        if (i % 2)
            ch.audio.SaveToWaveFile(path.c_str());
        else
            ch.audio.SaveToPcmFile(path.c_str(), static_cast<unsigned char>(i % 3));
        ch.audio.RecStart();
        ch.audio.GetRecLength();
        if (i % 4 == 0)
            ch.audio.SaveToWaveFile(path.c_str()); // replaces the running recording
        ch.audio.RecStop();
    }
    done = true;
    tick.join();
    EXPECT_EQ(ch.audio.RecStop(), 0);
}

} // namespace
} // namespace lc::audio::test
