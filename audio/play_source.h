// SPDX-License-Identifier: Apache-2.0
// The play source of one CTDMAudio: a headerless PCM file or resource, or a
// RIFF/WAVE file or resource (16-bit PCM at any rate, or IMA ADPCM), turned
// block by block into 8 kHz mu-law bytes.
//
// Threads: every method except length() and position() is called with the
// owning object's source lock held (application threads for loading,
// positioning and Play; the play worker for serve()). length() and position()
// may be read from any thread.
//
// Units: positions and lengths are 8 kHz samples; for a mu-law or A-law PCM
// file the position is the file's byte position. For IMA ADPCM the position
// counts decoded samples and runs up to one coded block ahead of what was
// delivered.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "byte_reader.h"
#include "ima_adpcm.h"
#include "wave_format.h"

namespace lc::audio {

enum class SourceKind : uint32_t {
    None = 0,
    PcmFile = 1,
    WaveFilePcm = 2,
    WaveFileAdpcm = 3,
    PcmResource = 4,
    WaveResourcePcm = 5,
    WaveResourceAdpcm = 6
};

// PCM forms by their LC_PCM_* code: 0 Linear16, 2 ALaw, any other MuLaw.
enum class PcmForm { Linear16, ALaw, MuLaw };
PcmForm PcmFormOf(uint8_t code);

class PlaySource {
  public:
    // Outcome of one refill.
    struct Served {
        uint32_t bytes = 0; // mu-law bytes written at the front of the block
        bool ended = false; // the source ran out: the caller stops playback
    };

    // Each load first releases the current source; on failure the source is
    // None. `blockSize` is the engine's block in bytes; buffers are sized from it.
    bool loadPcmFile(const char* path, uint8_t format, uint32_t blockSize);
    bool loadPcmResource(std::span<const uint8_t> bytes, uint8_t format, uint32_t blockSize);
    bool loadWaveFile(const char* path, uint32_t blockSize);
    // Bytes that do not start with a canonical RIFF/WAVE/fmt header play as
    // 8 kHz mono 16-bit PCM from their first byte to their last.
    bool loadWaveResource(std::span<const uint8_t> bytes, uint32_t blockSize);
    void release();

    uint32_t length() const { return length_.load(std::memory_order_relaxed); }
    uint32_t position() const { return pos_.load(std::memory_order_relaxed); }
    // The position of the next sample serve() delivers: position() less an
    // ADPCM block's samples decoded and not yet delivered. Source lock held.
    uint32_t deliveredPosition() const { return position() - decoded_; }

    // SeekTo's rule per kind; the result is SeekTo's.
    bool seek(uint64_t pos);
    // Play's preparation: re-measures files, restarts at 0 at or past the end
    // and positions the source for the current position. False: Play fails.
    bool prepareForPlay();
    // Stop's part: position 0, source at the start of its audio, nothing decoded.
    void rewind();
    // Writes the next block (blockSize bytes at most) into `out`.
    Served serve(std::span<uint8_t> out);

  private:
    bool loadWave(std::unique_ptr<ByteReader> reader, const WaveInfo& info, bool file, uint32_t blockSize);
    bool remeasure();
    void setLength(uint64_t samples);
    void setPosition(uint64_t pos) { pos_.store(static_cast<uint32_t>(pos), std::memory_order_relaxed); }
    void placeCursor(); // cursor_ from the current position
    Served servePcmFile(std::span<uint8_t> out);
    Served servePcmResource(std::span<uint8_t> out);
    Served serveWavePcm(std::span<uint8_t> out);
    Served serveAdpcm(std::span<uint8_t> out);
    size_t readData(std::span<uint8_t> dest); // at cursor_, not past dataEnd_

    SourceKind kind_ = SourceKind::None;
    PcmForm form_ = PcmForm::MuLaw;
    uint32_t blockSize_ = 0;             // bytes per refill
    std::unique_ptr<ByteReader> reader_; // the file, or the resource's bytes (owned by the module)
    WaveInfo wave_;                      // wave sources only
    uint32_t framesPerBlock_ = 0;        // WavePcm: input frames read per block
    uint32_t samplesPerBlock_ = 0;       // ADPCM: samples per coded block
    uint64_t cursor_ = 0;                // byte offset of the next read
    uint64_t dataEnd_ = 0;               // wave sources: end of the audio bytes
    std::vector<uint8_t> buffer_;        // playBuffer: raw input or decoded mu-law bytes
    std::vector<uint8_t> codedBlock_;    // ADPCM: one coded block
    std::vector<int16_t> decodedPcm_;    // ADPCM: one block of decoded samples
    uint32_t decoded_ = 0;               // ADPCM: mu-law bytes in buffer_ not yet delivered
    std::atomic<uint32_t> pos_{0};       // playPos
    std::atomic<uint32_t> length_{0};    // playLength
};

} // namespace lc::audio
