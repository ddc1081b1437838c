// SPDX-License-Identifier: Apache-2.0
// The record file of one CTDMAudio: headerless PCM (Linear16, A-law or
// mu-law) or an 8 kHz mono IMA ADPCM wave, written block by block from the
// line's mu-law audio.
//
// Forms: Linear16 writes each mu-law byte as one 16-bit little-endian sample
// (the byte order LoadPcmFile reads); A-law writes each byte converted to
// A-law by table; mu-law writes the bytes unchanged. Each byte is converted
// exactly once. The recorded length counts samples of whole writes.
//
// A wave file is readable at every moment: its header, with the sizes of an
// empty recording, is written when the file is created (a file whose header
// cannot be written is removed), and the sizes are brought up to date after
// every kHeaderEveryBlocks coded blocks (under a second of audio), so a
// process killed mid-recording loses at most that last second.
//
// Writes go to explicit offsets and only a complete write moves the end of
// the recording on, so a failing write (a full disk) loses that block and
// nothing before it; finish() then cuts any partial block off and the wave
// header describes exactly the blocks written. The first failure's errno is
// kept and finish() reports it.
//
// Threads: every method except recordedLength() is called with the owning
// object's record lock held (application threads for create/start/finish,
// the record worker for write()). recordedLength() may be read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "ima_adpcm.h"
#include "play_source.h"

namespace lc::audio {

enum class RecordKind : uint32_t { None = 0, Pcm = 1, Wave = 3 };

class RecordSink {
  public:
    RecordSink() = default;
    ~RecordSink() { close(); }
    RecordSink(const RecordSink&) = delete;
    RecordSink& operator=(const RecordSink&) = delete;

    // Coded blocks between two updates of a wave file's header: 15 x 505
    // samples, 0.95 s of audio.
    static constexpr uint32_t kHeaderEveryBlocks = 15;

    // Create or truncate the file (a wave file gets its header at once);
    // false, errno set and no record file if that fails. Anything but a
    // regular file (a FIFO, a device) is refused without blocking (EINVAL).
    bool createPcm(const char* path, uint8_t format);
    bool createWave(const char* path);
    RecordKind kind() const { return kind_; }
    bool started() const { return started_; }

    // Sizes the buffers for `blockSize`-byte blocks and sets the recorded
    // length to 0. False (errno ENOMEM) only when the buffers cannot be allocated.
    bool start(uint32_t blockSize);
    // One block of mu-law bytes from the line.
    void write(std::span<const uint8_t> block);
    // Ends the recording at `samples` (a wave file at the whole coded blocks
    // before it): finish() drops what was recorded after that.
    void cutTo(uint32_t samples);
    // Rewrites a wave file's header for the whole blocks written, drops any
    // partial write and the coder's remainder, closes the file. False when a
    // write of this recording failed; error() then holds its errno.
    bool finish();
    // errno of the first failed write of the current recording, 0 if none.
    int error() const { return error_; }

    uint32_t recordedLength() const { return recorded_.load(std::memory_order_relaxed); }

  private:
    bool create(const char* path);
    void close();
    void writeWave(std::span<const uint8_t> block);
    bool writeHeader(uint32_t blocks);
    bool writeAt(std::span<const uint8_t> bytes, uint64_t offset);

    int fd_ = -1;
    int error_ = 0; // first failed write's errno
    RecordKind kind_ = RecordKind::None;
    PcmForm form_ = PcmForm::MuLaw;
    bool started_ = false;
    uint64_t end_ = 0;                  // bytes of the file that hold complete writes
    std::vector<uint8_t> buffer_;       // recordBuffer: PCM conversions, or mu-law bytes awaiting the encoder
    uint32_t pending_ = 0;              // encodePending: mu-law bytes at the front of buffer_
    uint32_t blocks_ = 0;               // ADPCM blocks written completely
    uint32_t headerBlocks_ = 0;         // blocks the header on disk describes
    std::vector<int16_t> pcm_;          // one coder block of linear samples
    std::vector<uint8_t> coded_;        // one coded 256-byte block
    dsp::ImaEncoder encoder_;           // step index carried through one recording
    std::atomic<uint32_t> recorded_{0}; // recordedLength, samples
};

} // namespace lc::audio
