// SPDX-License-Identifier: Apache-2.0
// RIFF/WAVE headers: reading the "fmt " and "data" chunks of a wave source
// and building the 60-byte IMA ADPCM header that recordings carry.
//
// The reader walks the chunks itself from a ByteReader: it descends into the
// first RIFF chunk (its form type is not examined), finds "fmt " and then
// "data" after it, honouring the pad byte of odd-sized chunks. Every value
// read is checked before it sizes a buffer or divides; a damaged header is
// refused, never read past its end.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "byte_reader.h"

namespace lc::audio {

inline constexpr uint16_t kWaveFormatPcm = 0x0001;
inline constexpr uint16_t kWaveFormatImaAdpcm = 0x0011;
inline constexpr uint32_t kMaxFmtChunkBytes = 36; // larger fmt chunks are refused
inline constexpr uint32_t kMaxWaveChannels = 16;
inline constexpr uint32_t kMaxWaveSampleRate = 384000; // samples per second
inline constexpr uint32_t kMaxAdpcmBlockAlign = 8192;  // bytes

// What a parsed header says about the audio.
struct WaveInfo {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0; // samples per second, > 0
    uint16_t bitsPerSample = 0;
    uint16_t blockAlign = 0; // bytes; for IMA ADPCM the coded block size
    uint32_t dataOffset = 0; // offset of the first audio byte
    uint32_t dataSize = 0;   // audio bytes: the data chunk's size, or for a
                             // recording left without its final header the
                             // whole blocks after the header
    bool adpcm() const { return formatTag == kWaveFormatImaAdpcm; }
};

enum class WaveParse { Ok, NotWave, Damaged };

// Reads a wave file's header. NotWave and Damaged are both refusals; the
// distinction lets resource loading fall back to raw PCM for bytes that are
// not a wave at all.
//
// Accepted: fmt chunk of 16..36 bytes, even size, inside the RIFF chunk and
// the file; channels 1..16; sample rate 1..384000; IMA ADPCM (tag 0x11) with
// 4 bits per sample, one channel, a block align of 5..8192 bytes and, when
// the fmt chunk carries it, a samples-per-block value that agrees with the
// block align; any other format tag with 16 bits per sample, read as 16-bit
// little-endian PCM (8-bit, 24-bit or float audio is refused rather than
// played as noise).
// A data chunk must start inside the RIFF chunk and not extend past its end;
// when the file itself ends early only the bytes present count. A RIFF size
// of 0 (a header never finished) stands for "up to the end of the file".
// An IMA ADPCM data chunk of size 0 followed by audio (a recording whose
// final header was never written) takes its size from the file length in
// whole blocks. Any other data size of 0 is refused.
WaveParse ParseWave(const ByteReader& in, WaveInfo& info);

// Reads a wave resource whose header lies in canonical order: "RIFF" at 0,
// "WAVE" at 8, "fmt " at 12, then (only for a format other than PCM) an
// optional "fact" chunk, then "data". The same value checks apply.
WaveParse ParseCanonicalWave(std::span<const uint8_t> bytes, WaveInfo& info);

// The 60-byte header of an 8 kHz mono IMA ADPCM recording of `blocks`
// 256-byte blocks: RIFF size 52 + data, fmt of 20 bytes, fact, data.
// `finished` false gives the header written at the start of a recording,
// with the RIFF size, sample count and data size all 0.
inline constexpr size_t kAdpcmWaveHeaderBytes = 60;
std::array<uint8_t, kAdpcmWaveHeaderBytes> AdpcmWaveHeader(uint32_t blocks, bool finished);

} // namespace lc::audio
