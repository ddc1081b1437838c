// SPDX-License-Identifier: Apache-2.0
// RIFF/WAVE header reading from memory: accepted layouts, every refusal of a
// damaged header, the recording left without its final header, canonical
// resources, and the 60-byte header of recordings.
#include "wave_format.h"

#include <random>

#include "audio_test_support.h"
#include "play_source.h"

namespace lc::audio::test {
namespace {

// Wraps the bytes in a reader that lives only for this call, so a test can pass a temporary: what
// it checks afterwards are the numbers left in `info`, not the bytes. Most tests build a small
// wave from chunks, parse it here and compare offsets and sizes counted by hand. The canonical
// reader takes its bytes directly, and the last test goes on from parsing to playing.
WaveParse Parse(const Bytes& b, WaveInfo& info) {
    MemoryReader r(b);
    return ParseWave(r, info);
}

// Filler whose value is not what the tests look at. It stands in for samples, for the body of
// chunks to be skipped, and for input that has no RIFF mark at all.
Bytes Audio(size_t n, uint8_t v = 0x55) {
    return Bytes(n, v);
}

TEST(WaveFormat, ReadsPcmHeader) {
    const Bytes w = Riff({Chunk("fmt ", Fmt(1, 2, 16000, 16, 4)), Chunk("data", Audio(400))});
    WaveInfo info;
    ASSERT_EQ(Parse(w, info), WaveParse::Ok);
    // The data starts at 44: 12 bytes of RIFF header, 8 + 16 of fmt chunk and 8 of data chunk
    // header.
    EXPECT_EQ(info.formatTag, 1);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.sampleRate, 16000u);
    EXPECT_EQ(info.dataOffset, 44u);
    EXPECT_EQ(info.dataSize, 400u);
}

TEST(WaveFormat, SkipsOtherChunksAndHonoursPadBytes) {
    const Bytes w = Riff({Chunk("LIST", Audio(7)), Chunk("fmt ", Fmt(1, 1, 8000, 16, 2)),
                          Chunk("fact", Audio(3)), Chunk("data", Audio(100))});
    WaveInfo info;
    ASSERT_EQ(Parse(w, info), WaveParse::Ok);
    // RIFF header 12, LIST 8 + 7 + 1 pad, fmt 8 + 16, fact 8 + 3 + 1 pad, data header 8: 72 in
    // all. A reader that forgot a pad byte would look for the next chunk one byte early.
    EXPECT_EQ(info.dataOffset, 12u + 16 + 24 + 12 + 8);
    EXPECT_EQ(info.dataSize, 100u);
}

TEST(WaveFormat, ReadsImaAdpcmHeader) {
    const Bytes w = Riff({Chunk("fmt ", AdpcmFmt()), Chunk("fact", Bytes(4)), Chunk("data", Audio(768))});
    WaveInfo info;
    ASSERT_EQ(Parse(w, info), WaveParse::Ok);
    EXPECT_TRUE(info.adpcm());
    EXPECT_EQ(info.blockAlign, 256);
    // The ADPCM fmt body is 20 bytes rather than 16, and a 12-byte fact chunk follows: 12 + 28 +
    // 12 + 8 = 60.
    EXPECT_EQ(info.dataOffset, 60u);
    EXPECT_EQ(info.dataSize, 768u);
}

TEST(WaveFormat, HonoursOtherAdpcmBlockAligns) {
    WaveInfo info;
    ASSERT_EQ(Parse(Riff({Chunk("fmt ", AdpcmFmt(512)), Chunk("data", Audio(1024))}), info), WaveParse::Ok);
    EXPECT_EQ(info.blockAlign, 512);
}

TEST(WaveFormat, RefusesDamagedHeaders) {
    const Bytes data = Chunk("data", Audio(100));
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes truncated = Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16, 2)), data});
    // The fmt body spans bytes 20 to 35, so the cut falls 10 bytes into it.
    truncated.resize(30);
    Bytes fmt38 = Fmt(1, 1, 8000, 16, 2, Audio(22));
    Bytes fmt17 = Fmt(1, 1, 8000, 16, 2, Audio(1));
    Bytes adpcmBadSpb = AdpcmFmt();
    // The field is little-endian: 505 is 0x01F9, and clearing its low byte leaves 0x0100.
    adpcmBadSpb[18] = 0x00; // samples per block 0x100 instead of 505
    const std::vector<Case> cases = {
        {"zero sample rate", Riff({Chunk("fmt ", Fmt(1, 1, 0, 16, 2)), data})},
        {"zero channels", Riff({Chunk("fmt ", Fmt(1, 0, 8000, 16, 2)), data})},
        {"fmt larger than 36", Riff({Chunk("fmt ", fmt38), data})},
        {"fmt of odd size", Riff({Chunk("fmt ", fmt17), data})},
        {"fmt shorter than 16", Riff({Chunk("fmt ", Audio(14)), data})},
        {"truncated header", truncated},
        {"only RIFF", Bytes{'R', 'I', 'F', 'F', 4, 0}},
        {"RIFF size that lies", Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16, 2)), data}, 20)},
        {"RIFF size below 4", Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16, 2)), data}, 2)},
        {"data larger than the file",
         Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16, 2)), Chunk("data", Audio(100), 5000)})},
        {"no data chunk", Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16, 2))})},
        {"no fmt chunk", Riff({data})},
        {"data of size 0", Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16, 2)), Chunk("data", {})})},
        {"IMA ADPCM with 8 bits", Riff({Chunk("fmt ", Fmt(0x11, 1, 8000, 8, 256)), data})},
        {"IMA ADPCM stereo", Riff({Chunk("fmt ", Fmt(0x11, 2, 8000, 4, 512)), data})},
        {"IMA ADPCM block align 0", Riff({Chunk("fmt ", Fmt(0x11, 1, 8000, 4, 0)), data})},
        {"IMA ADPCM samples per block disagree", Riff({Chunk("fmt ", adpcmBadSpb), data})},
        {"8-bit PCM", Riff({Chunk("fmt ", Fmt(1, 1, 8000, 8, 1)), data})},
        {"32-bit float", Riff({Chunk("fmt ", Fmt(3, 1, 8000, 32, 4)), data})},
        {"absurd sample rate", Riff({Chunk("fmt ", Fmt(1, 1, 0x7FFFFFFF, 16, 2)), data})},
        {"absurd channels", Riff({Chunk("fmt ", Fmt(1, 300, 8000, 16, 600)), data})},
    };
    for (const auto& c : cases) {
        WaveInfo info;
        // Either kind of refusal will do, since some of these inputs are too short to be told from
        // other files. EXPECT lets the remaining cases run after a failure.
        EXPECT_NE(Parse(c.bytes, info), WaveParse::Ok) << c.what;
    }
}

TEST(WaveFormat, NonRiffBytesAreNotAWave) {
    WaveInfo info;
    EXPECT_EQ(Parse(Audio(100), info), WaveParse::NotWave);
    EXPECT_EQ(Parse(Bytes{}, info), WaveParse::NotWave);
}

TEST(WaveFormat, FileEndingEarlyCountsOnlyTheBytesPresent) {
    // RIFF and data sizes agree with each other, but the file was cut short.
    Bytes w = Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16, 2)), Chunk("data", Audio(1000))});
    // The RIFF size still says 1036 (4 + 24 + 8 + 1000), which covers the declared data. That sets
    // this apart from the refused case above, where the data chunk claims 5000 bytes inside a
    // smaller RIFF.
    w.resize(44 + 300);
    WaveInfo info;
    ASSERT_EQ(Parse(w, info), WaveParse::Ok);
    EXPECT_EQ(info.dataSize, 300u);
}

TEST(WaveFormat, RecordingWithoutFinalHeaderTakesWholeBlocksFromTheFile) {
    // The header as it stands when recording starts: its RIFF size is 0, so the length has to come
    // from the file itself.
    const auto header = AdpcmWaveHeader(0, false);
    Bytes w(header.begin(), header.end());
    w.resize(60 + 3 * 256 + 100, 0x11); // three whole blocks and a partial one
    WaveInfo info;
    ASSERT_EQ(Parse(w, info), WaveParse::Ok);
    EXPECT_EQ(info.dataOffset, 60u);
    // 868 bytes follow the header; 868 / 256 gives 3 whole blocks, and the last 100 bytes are left
    // out.
    EXPECT_EQ(info.dataSize, 3u * 256);
    w.resize(60 + 100); // not one whole block: nothing to play
    EXPECT_NE(Parse(w, info), WaveParse::Ok);
}

TEST(WaveFormat, RecordingHeaderLayout) {
    const auto h = AdpcmWaveHeader(2, true);
    const Bytes b(h.begin(), h.end());
    ASSERT_EQ(b.size(), 60u);
    EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
    // The RIFF size leaves out its own first 8 bytes: 60 - 8 + 2 * 256 = 564.
    EXPECT_EQ(Get32(b, 4), 564u);
    EXPECT_EQ(std::memcmp(&b[8], "WAVEfmt ", 8), 0);
    EXPECT_EQ(Get32(b, 16), 20u);
    EXPECT_EQ(b[20] | (b[21] << 8), 0x11);
    EXPECT_EQ(b[22] | (b[23] << 8), 1);
    EXPECT_EQ(Get32(b, 24), 8000u);
    // Bytes per second, rounded down: 8000 * 256 / 505 = 4055.4.
    EXPECT_EQ(Get32(b, 28), 4055u);
    EXPECT_EQ(b[32] | (b[33] << 8), 256);
    EXPECT_EQ(b[34] | (b[35] << 8), 4);
    EXPECT_EQ(b[36] | (b[37] << 8), 2);
    // A mono block of 256 bytes has a 4-byte header holding one sample, then two samples a byte: 1
    // + 252 * 2 = 505. The fact chunk below counts 2 * 505 = 1010.
    EXPECT_EQ(b[38] | (b[39] << 8), 505);
    EXPECT_EQ(std::memcmp(&b[40], "fact", 4), 0);
    EXPECT_EQ(Get32(b, 44), 4u);
    EXPECT_EQ(Get32(b, 48), 1010u);
    EXPECT_EQ(std::memcmp(&b[52], "data", 4), 0);
    EXPECT_EQ(Get32(b, 56), 512u);
    const auto start = AdpcmWaveHeader(0, false);
    EXPECT_EQ(Get32(Bytes(start.begin(), start.end()), 4), 0u);
}

TEST(WaveFormat, CanonicalResourceHeader) {
    WaveInfo info;
    const Bytes pcm = Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16, 2)), Chunk("data", Audio(200))});
    ASSERT_EQ(ParseCanonicalWave(pcm, info), WaveParse::Ok);
    EXPECT_EQ(info.dataOffset, 44u);
    const Bytes adpcm = Riff({Chunk("fmt ", AdpcmFmt()), Chunk("fact", Bytes(4)), Chunk("data", Audio(512))});
    ASSERT_EQ(ParseCanonicalWave(adpcm, info), WaveParse::Ok);
    EXPECT_EQ(info.dataOffset, 60u);
    EXPECT_EQ(info.dataSize, 512u);
    // Out of canonical order: a LIST chunk before the data is refused.
    const Bytes listed =
        Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16, 2)), Chunk("LIST", Audio(4)), Chunk("data", Audio(8))});
    // ParseWave skips such a chunk; this stricter reader must not.
    EXPECT_EQ(ParseCanonicalWave(listed, info), WaveParse::Damaged);
    EXPECT_EQ(ParseCanonicalWave(Audio(300), info), WaveParse::NotWave);
    // Data running past the end of the resource is cut to the bytes present.
    Bytes cut = pcm;
    cut.resize(44 + 50);
    Bytes lying = cut;
    // The low byte goes from 0xEC (236) to 0xF0 (240), so only the missing bytes are at odds with
    // the header.
    lying[4] = 0xF0; // RIFF size large enough for the declared data
    ASSERT_EQ(ParseCanonicalWave(lying, info), WaveParse::Ok);
    EXPECT_EQ(info.dataSize, 50u);
}

// Damaged copies of good headers (bytes flipped, sizes rewritten, cut
// short): parsing and playing them from memory never reads out of bounds
// (this test runs under AddressSanitizer in CI) and always ends.
TEST(WaveFormat, MutatedHeadersNeverReadPastTheirEnd) {
    Bytes adpcm = Riff({Chunk("fmt ", AdpcmFmt()), Chunk("fact", Bytes(4)), Chunk("data", Audio(3 * 256))});
    Bytes pcm =
        Riff({Chunk("LIST", Audio(5)), Chunk("fmt ", Fmt(1, 2, 22050, 16, 4)), Chunk("data", Audio(900))});
    // The fixed seed makes a failing round come back on the next run.
    std::mt19937 rng(12345);
    for (int round = 0; round < 4000; ++round) {
        Bytes b = round % 2 ? adpcm : pcm;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            // The first 80 bytes cover both headers (60 and 58 bytes) and a little audio. The size
            // is taken anew for each edit because an earlier one may have shortened the copy.
            const size_t at = rng() % std::min<size_t>(b.size(), 80);
            switch (rng() % 3) {
            case 0:
                b[at] = static_cast<uint8_t>(rng());
                break;
            case 1:
                b[at] = (rng() % 2) ? 0xFF : 0x00;
                break;
            case 2:
                // Gives 1 to the current size, so the copy never grows and never becomes empty,
                // which would make the next remainder a division by zero.
                b.resize(rng() % b.size() + 1);
                break;
            }
        }
        WaveInfo info;
        MemoryReader reader(b);
        if (ParseWave(reader, info) == WaveParse::Ok) {
            // Added in 64 bits, so that a huge damaged size cannot wrap round to a small sum and
            // pass.
            ASSERT_LE(uint64_t{info.dataOffset} + info.dataSize, b.size());
        }
        // Tried even when ParseWave refused the copy. A refusal here is fine too; `b` is declared
        // earlier and so outlives the source.
        PlaySource source;
        if (!source.loadWaveResource(b, 160))
            continue;
        Bytes out(160);
        int blocks = 0;
        // The bound turns a source that never ends into a failure instead of a hang.
        while (!source.serve(out).ended)
            ASSERT_LT(++blocks, 100000);
    }
}

} // namespace
} // namespace lc::audio::test
