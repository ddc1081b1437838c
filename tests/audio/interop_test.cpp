// SPDX-License-Identifier: Apache-2.0
// The wave formats against real counterparts: recordings we write open in
// libsndfile and sox and decode to our decoder's samples; IMA ADPCM waves
// made by sox and libsndfile load and decode to libsndfile's samples; 16-bit
// PCM waves made by sox at the common rates play with the lengths and
// samples the resampling rule gives.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <iostream>

#include "audio_test_support.h"
#include "g711.h"
#include "ima_adpcm.h"
#include "record_sink.h"
#include "wave_format.h"

namespace lc::audio::test {
namespace {

// Checks wave files in both directions against libsndfile and sox. A recording made through a
// Channel is decoded by OurDecoding() and by the other programs, and the samples must be equal. A
// wave made by the other programs is read with libsndfile, played through a Channel, and each
// played byte must be the mu-law code of the sample expected there. The files live in the test's
// TempDir, and what needs sox is skipped where sox is not installed.
bool HaveSox() {
    return std::system("command -v sox > /dev/null 2>&1") == 0;
}

// Returns the raw status of std::system, 0 when the command succeeded. Its stderr is thrown away,
// so a failure shows only in the status.
int Shell(const std::string& cmd) {
    return std::system((cmd + " 2>/dev/null").c_str());
}

struct SfAudio {
    // Zeroed because libsndfile wants the format field to be 0 when a file is opened for reading.
    SF_INFO info{};
    std::vector<int16_t> samples; // interleaved
};
SfAudio SfRead(const std::string& path) {
    SfAudio a;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &a.info);
    // EXPECT, because ASSERT cannot be used in a function that returns a value. After a failure
    // the caller gets no samples.
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    if (f == nullptr)
        return a;
    a.samples.resize(static_cast<size_t>(a.info.frames) * static_cast<size_t>(a.info.channels));
    sf_readf_short(f, a.samples.data(), a.info.frames);
    sf_close(f);
    return a;
}

WaveInfo Header(const std::string& path) {
    FileReader r(path.c_str());
    WaveInfo info;
    EXPECT_EQ(ParseWave(r, info), WaveParse::Ok);
    return info;
}

// Our decoding of an IMA ADPCM wave's data chunk, block by block.
std::vector<int16_t> OurDecoding(const std::string& path) {
    const WaveInfo info = Header(path);
    const Bytes file = ReadFile(path);
    std::vector<int16_t> out, block(dsp::ImaSamplesPerBlock(info.blockAlign));
    // Stops before a block that the data chunk does not hold in full. A block of 256 bytes gives
    // (256 - 4) * 2 + 1 = 505 samples.
    for (size_t p = info.dataOffset; p + info.blockAlign <= info.dataOffset + info.dataSize;
         p += info.blockAlign) {
        dsp::ImaDecodeBlock(std::span(&file[p], info.blockAlign), block);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

TEST(Interop, OurRecordingOpensInLibsndfileAndSoxWithOurSamples) {
    TempDir dir;
    const std::string path = dir.file("ours.wav");
    Channel ch;
    ASSERT_EQ(ch.audio.SaveToWaveFile(path.c_str()), 1);
    ASSERT_EQ(ch.audio.RecStart(), 1);
    for (size_t b = 0; b < 100; ++b) {
        Bytes block(160);
        for (size_t j = 0; j < 160; ++j) {
            const double t = static_cast<double>(b * 160 + j) / 8000;
            // The pitch rises from 200 to 800 Hz over the 2 seconds, and the level switches
            // between full and a tenth after every ten blocks, so the coder's step size has to
            // grow and shrink.
            const double v = 14000 * std::sin(2 * M_PI * (200 + 150 * t) * t) * (b % 20 < 10 ? 1.0 : 0.1);
            block[j] = dsp::LinearToUlaw(static_cast<int16_t>(std::lround(v)));
        }
        ch.record(block);
    }
    ASSERT_EQ(ch.audio.RecStop(), 1);
    const std::vector<int16_t> ours = OurDecoding(path);
    // 100 blocks of 160 are 16000 samples: 31 coded blocks of 505, and 345 samples over that do
    // not fill another block.
    ASSERT_EQ(ours.size(), 31u * 505);

    const SfAudio sf = SfRead(path);
    EXPECT_EQ(sf.info.format, SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM);
    EXPECT_EQ(sf.info.samplerate, 8000);
    EXPECT_EQ(sf.info.channels, 1);
    EXPECT_EQ(sf.samples, ours);

    // The libsndfile checks above have run by now; only the sox half is skipped.
    if (!HaveSox())
        GTEST_SKIP() << "sox not installed";
    const std::string raw = dir.file("sox.raw");
    ASSERT_EQ(Shell("sox '" + path + "' -t raw -e signed-integer -b 16 -L '" + raw + "'"), 0);
    const Bytes soxBytes = ReadFile(raw);
    ASSERT_EQ(soxBytes.size(), ours.size() * 2);
    // Low byte first, as -L asked for. The cast restores the sign: FF FF gives 65535, then -1.
    for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_EQ(static_cast<int16_t>(soxBytes[2 * i] | (soxBytes[2 * i + 1] << 8)), ours[i]) << i;
}

// What a crash in the middle of a recording leaves: a copy of the file taken
// while it records. Its header already describes the blocks of the last
// update (at most a second old), so libsndfile reads them, not 0 frames.
TEST(Interop, RecordingCutOffMidwayReadsInLibsndfile) {
    TempDir dir;
    const std::string path = dir.file("live.wav");
    Channel ch;
    ASSERT_EQ(ch.audio.SaveToWaveFile(path.c_str()), 1);
    EXPECT_EQ(SfRead(path).info.frames, 0); // a valid empty wave from the start
    ASSERT_EQ(ch.audio.RecStart(), 1);
    // Enough for two header updates and three more blocks, which the header in the copy must not
    // count yet.
    const uint32_t blocks = 2 * RecordSink::kHeaderEveryBlocks + 3;
    // Gives at least the samples needed and at most 160 more, too few for another block: 19 blocks
    // need 9595 samples, and 60 calls give 9600.
    for (size_t b = 0; b < blocks * 505 / 160 + 1; ++b)
        ch.record(Bytes(160, static_cast<uint8_t>(0x20 + b % 64)));
    // The copy has to wait until the length covers all the blocks, and has to come before
    // RecStop(), to show a recording still under way.
    ASSERT_TRUE(WaitFor([&] { return ch.audio.GetRecLength() >= blocks * 505; }));
    const std::string copy = dir.file("copy.wav");
    WriteFile(copy, ReadFile(path));
    ASSERT_EQ(ch.audio.RecStop(), 1);
    const SfAudio cut = SfRead(copy);
    EXPECT_EQ(cut.info.frames, 2 * RecordSink::kHeaderEveryBlocks * 505);
    const SfAudio whole = SfRead(path);
    ASSERT_EQ(whole.info.frames, blocks * 505);
    EXPECT_TRUE(std::equal(cut.samples.begin(), cut.samples.end(), whole.samples.begin()));
}

// Loads `path`, plays it to the end and checks every sample against
// libsndfile's decoding of the same file.
void ExpectPlaysLikeLibsndfile(const std::string& path, const char* maker) {
    const WaveInfo info = Header(path);
    std::cout << maker << " IMA ADPCM: block align " << info.blockAlign << ", "
              << dsp::ImaSamplesPerBlock(info.blockAlign) << " samples per block, "
              << info.dataSize / info.blockAlign << " blocks\n";
    const SfAudio sf = SfRead(path);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(sf.info.format, SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM) << maker;
    EXPECT_EQ(OurDecoding(path).size() >= sf.samples.size(), true);
    // Can be longer than libsndfile's samples, as each whole block is decoded in full; only
    // libsndfile's count is compared.
    const std::vector<int16_t> ours = OurDecoding(path);
    for (size_t i = 0; i < sf.samples.size(); ++i)
        ASSERT_EQ(ours[i], sf.samples[i]) << maker << " sample " << i;

    Channel ch;
    ASSERT_EQ(ch.audio.LoadWaveFile(path.c_str()), 1) << maker;
    // The division comes first, so an incomplete last block adds nothing to the length.
    EXPECT_EQ(ch.audio.GetLength(),
              info.dataSize / info.blockAlign * dsp::ImaSamplesPerBlock(info.blockAlign));
    ASSERT_EQ(ch.audio.Play(), 1);
    const Bytes played = Concat(ch.playToEnd());
    ASSERT_GE(played.size(), sf.samples.size());
    // One played byte per decoded sample, at 22.05 kHz too: the rate of an ADPCM wave is not
    // converted.
    for (size_t i = 0; i < sf.samples.size(); ++i)
        ASSERT_EQ(played[i], dsp::LinearToUlaw(sf.samples[i])) << maker << " sample " << i;
}

// 1.3 s of a sweep with a quiet passage, as 16-bit samples at `rate`.
std::vector<int16_t> Sweep(int rate) {
    std::vector<int16_t> s(static_cast<size_t>(rate * 13 / 10));
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        // Quiet between 0.6 and 0.8 s. The pitch at time t is 100 + 2400 * t Hz, so it ends at
        // 3220 Hz, below the 4000 Hz limit of an 8 kHz file.
        s[i] = static_cast<int16_t>(
            std::lround((t > 0.6 && t < 0.8 ? 800 : 16000) * std::sin(2 * M_PI * (100 + 1200 * t) * t)));
    }
    return s;
}

void SfWriteAdpcm(const std::string& path, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    const auto s = Sweep(rate);
    sf_write_short(f, s.data(), static_cast<sf_count_t>(s.size()));
    // Closing writes out what libsndfile still holds, so the file may be read only after this.
    sf_close(f);
}

TEST(Interop, LibsndfileImaAdpcmPlaysLikeLibsndfileDecodesIt) {
    TempDir dir;
    SfWriteAdpcm(dir.file("sf8k.wav"), 8000);
    ExpectPlaysLikeLibsndfile(dir.file("sf8k.wav"), "libsndfile 8 kHz");
    // At 22.05 kHz libsndfile picks 512-byte blocks: the loader honours the block align.
    SfWriteAdpcm(dir.file("sf22k.wav"), 22050);
    // Such a block holds (512 - 4) * 2 + 1 = 1017 samples. If libsndfile chose another size, this
    // case would no longer cover large blocks.
    EXPECT_EQ(Header(dir.file("sf22k.wav")).blockAlign, 512);
    ExpectPlaysLikeLibsndfile(dir.file("sf22k.wav"), "libsndfile 22.05 kHz");
}

TEST(Interop, SoxImaAdpcmPlaysLikeLibsndfileDecodesIt) {
    if (!HaveSox())
        GTEST_SKIP() << "sox not installed";
    TempDir dir;
    const std::string src = dir.file("src.wav"), ima = dir.file("sox.wav");
    ASSERT_EQ(Shell("sox -n -r 8000 -c 1 -b 16 '" + src + "' synth 1.3 sine 100-3000 gain -3"), 0);
    ASSERT_EQ(Shell("sox '" + src + "' -e ima-adpcm '" + ima + "'"), 0);
    ExpectPlaysLikeLibsndfile(ima, "sox 8 kHz");
}

struct PcmCase {
    int rate;
    int channels;
};

class SoxPcm : public ::testing::TestWithParam<PcmCase> {};

TEST_P(SoxPcm, PlaysWithTheLengthAndSamplesOfTheRule) {
    if (!HaveSox())
        GTEST_SKIP() << "sox not installed";
    const auto [rate, channels] = GetParam();
    TempDir dir;
    const std::string path = dir.file("pcm.wav");
    // Stereo gets a different tone on each side, so playing the second channel or a mix of both
    // would fail the sample check.
    const std::string tones = channels == 1 ? "sine 440" : "sine 440 sine 1250";
    ASSERT_EQ(Shell("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                    " -b 16 -e signed-integer '" + path + "' synth 0.5 " + tones + " gain -2"),
              0);
    const WaveInfo info = Header(path);
    ASSERT_EQ(info.sampleRate, static_cast<uint32_t>(rate));
    ASSERT_EQ(info.channels, channels);
    const SfAudio sf = SfRead(path); // the frames, read independently
    const size_t frames = sf.samples.size() / static_cast<size_t>(channels);
    ASSERT_EQ(frames * channels * 2, info.dataSize);

    Channel ch;
    ASSERT_EQ(ch.audio.LoadWaveFile(path.c_str()), 1);
    // Bytes / (2 * channels) are frames, and frames * 8000 / rate are samples at 8 kHz. Half a
    // second of 44100 Hz stereo is 88200 bytes: 88200 * 4000 / 88200 = 4000.
    EXPECT_EQ(ch.audio.GetLength(), uint64_t{info.dataSize} * 4000 / (uint64_t(rate) * channels));
    ASSERT_EQ(ch.audio.Play(), 1);
    const auto blocks = ch.playToEnd();
    // Rounded down: 882 at 44100 Hz, but 220 instead of 220.5 at 11025 Hz.
    const size_t perBlock = static_cast<size_t>(rate) * 160 / 8000; // frames read per block
    const size_t whole = frames / perBlock;
    // At 8000 Hz, 4000 frames make 25 whole blocks, and a 26th refill finds nothing left to read.
    ASSERT_EQ(blocks.size(), whole + 1); // whole blocks, then the short read ends playback
    for (size_t b = 0; b < whole; ++b)
        for (size_t i = 0; i < 160; ++i) {
            // Takes the frame at or before the wanted time, without interpolation, and counts
            // afresh in each block: at 44100 Hz, samples 0, 1 and 2 are frames 0, 5 and 11.
            const size_t frame = b * perBlock + i * static_cast<size_t>(rate) / 8000;
            ASSERT_EQ(blocks[b][i], dsp::LinearToUlaw(sf.samples[frame * channels])) << b << ":" << i;
        }
    // Frames left over after the last whole block are not played; the block keeps the silence that
    // refill() put there.
    EXPECT_EQ(blocks[whole], Bytes(160, 0xFF));
}

INSTANTIATE_TEST_SUITE_P(Interop, SoxPcm,
                         ::testing::Values(PcmCase{8000, 1}, PcmCase{8000, 2}, PcmCase{11025, 1},
                                           PcmCase{11025, 2}, PcmCase{16000, 1}, PcmCase{16000, 2},
                                           PcmCase{22050, 1}, PcmCase{22050, 2}, PcmCase{44100, 1},
                                           PcmCase{44100, 2}, PcmCase{48000, 1}, PcmCase{48000, 2}),
                         [](const auto& p) {
                             // Test names must be unique and made of letters, digits and
                             // underscores, as in 44100_stereo.
                             return std::to_string(p.param.rate) +
                                    (p.param.channels == 1 ? "_mono" : "_stereo");
                         });

} // namespace
} // namespace lc::audio::test
