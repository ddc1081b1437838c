// SPDX-License-Identifier: Apache-2.0
// RIFF/WAVE header reading and the recording header (see wave_format.h).
#include "wave_format.h"

#include <algorithm>
#include <cstring>

#include "ima_adpcm.h"

namespace lc::audio {
namespace {

constexpr uint64_t kChunkHeaderBytes = 8;

bool IsId(const uint8_t* p, const char* id) {
    return std::memcmp(p, id, 4) == 0;
}

// Checks and takes the fields of a fmt chunk's `bytes` (16..36 bytes, even).
bool TakeFmt(std::span<const uint8_t> bytes, WaveInfo& info) {
    // The size is checked before any field is read, as the fixed fields fill the first 16 bytes.
    if (bytes.size() < 16 || bytes.size() > kMaxFmtChunkBytes || (bytes.size() & 1) != 0)
        return false;
    const uint8_t* p = bytes.data();
    info.formatTag = Le16(p);
    info.channels = Le16(p + 2);
    info.sampleRate = Le32(p + 4);
    info.blockAlign = Le16(p + 12);
    info.bitsPerSample = Le16(p + 14);
    if (info.channels == 0 || info.channels > kMaxWaveChannels)
        return false;
    if (info.sampleRate == 0 || info.sampleRate > kMaxWaveSampleRate)
        return false;
    if (!info.adpcm())
        return info.bitsPerSample == 16; // anything else would play as noise
    if (info.bitsPerSample != 4 || info.channels != 1)
        return false;
    // A block must hold more than its own header. This also keeps blockAlign from being 0 where
    // TakeData() divides by it.
    if (info.blockAlign <= dsp::kImaBlockHeaderBytes || info.blockAlign > kMaxAdpcmBlockAlign)
        return false;
    // The samples-per-block field at offset 18 exists only if the chunk has 20 bytes and the
    // extension size at offset 16 covers it. For a block align of 256 the value must be 505.
    const bool hasSamplesPerBlock = bytes.size() >= 20 && Le16(p + 16) >= 2;
    return !hasSamplesPerBlock || Le16(p + 18) == dsp::ImaSamplesPerBlock(info.blockAlign);
}

// Settles dataOffset/dataSize from the data chunk found at `dataOffset` with
// its declared size, the end of the RIFF chunk and the source's length.
bool TakeData(uint64_t dataOffset, uint32_t declared, uint64_t riffEnd, uint64_t sourceSize, WaveInfo& info) {
    // The first test makes the later cast to 32 bits lossless. The sum is 64-bit, so a huge
    // declared size cannot wrap past the comparison.
    if (dataOffset > INT32_MAX || dataOffset + declared > riffEnd)
        return false;
    const uint64_t available = sourceSize > dataOffset ? sourceSize - dataOffset : 0;
    uint64_t size = declared;
    if (declared == 0) {
        if (!info.adpcm())
            return false;
        // Only whole coded blocks count: 1000 bytes available with a block align of 256 give 768.
        // Less than one block gives 0 and is refused.
        size = available / info.blockAlign * info.blockAlign;
        if (size == 0 || size > UINT32_MAX)
            return false;
    }
    info.dataOffset = static_cast<uint32_t>(dataOffset);
    // A source cut short yields what is there: 1000 bytes declared with 600 available gives 600.
    info.dataSize = static_cast<uint32_t>(std::min(size, available));
    return true;
}

uint64_t RiffEnd(uint32_t riffSize, uint64_t sourceSize) {
    // The RIFF size does not count its own 8-byte chunk header. The constant is 64-bit, so the sum
    // cannot wrap.
    return riffSize == 0 ? sourceSize : kChunkHeaderBytes + riffSize;
}

} // namespace

WaveParse ParseWave(const ByteReader& in, WaveInfo& info) {
    info = WaveInfo{};
    const uint64_t size = in.size();
    uint8_t head[12];
    if (in.readAt(0, head) < 4 || !IsId(head, "RIFF"))
        return WaveParse::NotWave;
    // From here on all 12 bytes of `head` are needed; with a shorter source its tail would be
    // uninitialised.
    if (size < sizeof head)
        return WaveParse::Damaged;
    const uint32_t riffSize = Le32(head + 4);
    // A nonzero size must at least cover the 4-byte form type.
    if (riffSize != 0 && riffSize < 4)
        return WaveParse::Damaged;
    const uint64_t riffEnd = RiffEnd(riffSize, size);
    const uint64_t limit = std::min(riffEnd, size); // chunk headers and fmt lie before this

    // Walks chunk headers from `pos` to the one named `id`; false if none fits.
    auto find = [&](uint64_t& pos, const char* id, uint32_t& chunkSize) {
        uint8_t ch[kChunkHeaderBytes];
        while (pos + kChunkHeaderBytes <= limit && in.readAt(pos, ch) == sizeof ch) {
            chunkSize = Le32(ch + 4);
            if (IsId(ch, id))
                return true;
            // Steps over header, body and pad byte: a 5-byte chunk takes 8 + 5 + 1 = 14. The
            // 64-bit sum always grows, so an oversized chunk ends the walk instead of looping
            // back. On a match `pos` stays at the chunk's header.
            pos += kChunkHeaderBytes + chunkSize + (chunkSize & 1);
        }
        return false;
    };

    uint64_t pos = 12;
    uint32_t fmtSize = 0;
    if (!find(pos, "fmt ", fmtSize))
        return WaveParse::Damaged;
    // This must precede the read, because fmtSize sets how much goes into the fixed `fmt` array.
    if (fmtSize > kMaxFmtChunkBytes || pos + kChunkHeaderBytes + fmtSize > limit)
        return WaveParse::Damaged;
    uint8_t fmt[kMaxFmtChunkBytes];
    if (in.readAt(pos + kChunkHeaderBytes, std::span(fmt, fmtSize)) != fmtSize)
        return WaveParse::Damaged;
    if (!TakeFmt(std::span(fmt, fmtSize), info))
        return WaveParse::Damaged;

    // No pad byte is added, since TakeFmt() has refused odd sizes.
    pos += kChunkHeaderBytes + fmtSize;
    uint32_t dataSize = 0;
    if (!find(pos, "data", dataSize))
        return WaveParse::Damaged;
    // riffEnd is passed rather than `limit`, so a data chunk may reach past the end of a truncated
    // source and be clipped there.
    return TakeData(pos + kChunkHeaderBytes, dataSize, riffEnd, size, info) ? WaveParse::Ok
                                                                            : WaveParse::Damaged;
}

WaveParse ParseCanonicalWave(std::span<const uint8_t> bytes, WaveInfo& info) {
    info = WaveInfo{};
    const uint64_t size = bytes.size();
    const uint8_t* p = bytes.data();
    // The size test comes first, so the ids and the fmt size at offset 16 can be read without
    // further checks.
    if (size < 20 || !IsId(p, "RIFF") || !IsId(p + 8, "WAVE") || !IsId(p + 12, "fmt "))
        return WaveParse::NotWave;
    const uint32_t riffSize = Le32(p + 4);
    if (riffSize != 0 && riffSize < 4)
        return WaveParse::Damaged;
    const uint64_t riffEnd = RiffEnd(riffSize, size);
    const uint32_t fmtSize = Le32(p + 16);
    if (fmtSize > kMaxFmtChunkBytes || 20 + uint64_t{fmtSize} > std::min(riffEnd, size))
        return WaveParse::Damaged;
    if (!TakeFmt(bytes.subspan(20, fmtSize), info))
        return WaveParse::Damaged;
    uint64_t pos = 20 + fmtSize;
    // The next chunk's id and size must be present before either is looked at; the same test is
    // repeated after a fact chunk is skipped.
    if (pos + kChunkHeaderBytes > size)
        return WaveParse::Damaged;
    // For PCM a fact chunk is not skipped, so it fails the "data" test below.
    if (info.formatTag != kWaveFormatPcm && IsId(p + pos, "fact")) {
        const uint32_t factSize = Le32(p + pos + 4);
        pos += kChunkHeaderBytes + factSize + (factSize & 1);
        if (pos + kChunkHeaderBytes > size)
            return WaveParse::Damaged;
    }
    if (!IsId(p + pos, "data"))
        return WaveParse::Damaged;
    return TakeData(pos + kChunkHeaderBytes, Le32(p + pos + 4), riffEnd, size, info) ? WaveParse::Ok
                                                                                     : WaveParse::Damaged;
}

std::array<uint8_t, kAdpcmWaveHeaderBytes> AdpcmWaveHeader(uint32_t blocks, bool finished) {
    const uint32_t dataSize = finished ? blocks * dsp::kImaDefaultBlockAlign : 0;
    const uint32_t samples = finished ? blocks * dsp::kImaDefaultSamplesPerBlock : 0;
    std::array<uint8_t, kAdpcmWaveHeaderBytes> h{};
    uint8_t* p = h.data();
    std::memcpy(p, "RIFF", 4);
    // 52 is the 60-byte header less the 8 bytes of RIFF id and size. For 15 blocks the data size
    // is 3840, the RIFF size 3892 and the sample count 7575.
    PutLe32(p + 4, finished ? 52 + dataSize : 0);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    PutLe32(p + 16, 20);
    PutLe16(p + 20, kWaveFormatImaAdpcm);
    PutLe16(p + 22, 1);
    PutLe32(p + 24, 8000);
    // Average bytes per second: 8000 * 256 / 505, rounded down.
    PutLe32(p + 28, 4055);
    PutLe16(p + 32, dsp::kImaDefaultBlockAlign);
    PutLe16(p + 34, 4);
    // Two extension bytes follow, holding the samples per block that TakeFmt() compares with the
    // block align.
    PutLe16(p + 36, 2);
    PutLe16(p + 38, dsp::kImaDefaultSamplesPerBlock);
    std::memcpy(p + 40, "fact", 4);
    PutLe32(p + 44, 4);
    PutLe32(p + 48, samples);
    std::memcpy(p + 52, "data", 4);
    PutLe32(p + 56, dataSize);
    return h;
}

} // namespace lc::audio
