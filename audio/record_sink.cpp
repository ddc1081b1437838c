// SPDX-License-Identifier: Apache-2.0
// Record files (see record_sink.h).
#include "record_sink.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "g711.h"
#include "wave_format.h"

namespace lc::audio {
namespace {

// Writes all of `bytes` at `offset`; false on any failure or short write.
bool WriteAt(int fd, std::span<const uint8_t> bytes, uint64_t offset) {
    // The loop goes on after a partial write: `done` moves both the source pointer and the file
    // offset, so the next call takes up exactly where the last one ended.
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 does not set errno, so EIO is put there for writeAt() to record.
        if (n == 0)
            errno = EIO;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool RecordSink::writeAt(std::span<const uint8_t> bytes, uint64_t offset) {
    if (WriteAt(fd_, bytes, offset))
        return true;
    // A later failure must not replace the first cause. Only create() clears error_.
    if (error_ == 0)
        error_ = errno != 0 ? errno : EIO;
    return false;
}

bool RecordSink::writeHeader(uint32_t blocks) {
    // Passing true even for 0 blocks gives RIFF size 52 and data size 0. headerBlocks_ changes
    // only after a complete write, so writeWave() retries a failed update after the next coded
    // block it writes.
    if (!writeAt(AdpcmWaveHeader(blocks, true), 0))
        return false;
    headerBlocks_ = blocks;
    return true;
}

// Opens without truncating first: only a regular file is emptied. O_NONBLOCK
// keeps a FIFO without a reader from holding the open (it fails with ENXIO).
bool RecordSink::create(const char* path) {
    close();
    error_ = 0;
    end_ = 0;
    pending_ = blocks_ = headerBlocks_ = 0;
    if (path == nullptr) {
        errno = EINVAL;
        return false;
    }
    fd_ = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd_ < 0)
        return false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd_, 0) != 0) {
        // errno is saved before close(), which may change it. `st` starts zeroed, so a failing
        // fstat() also counts as "not regular" and gives EINVAL.
        const int why = S_ISREG(st.st_mode) ? errno : EINVAL;
        close();
        errno = why;
        return false;
    }
    return true;
}

bool RecordSink::createPcm(const char* path, uint8_t format) {
    if (!create(path))
        return false;
    kind_ = RecordKind::Pcm;
    form_ = PcmFormOf(format);
    return true;
}

bool RecordSink::createWave(const char* path) {
    if (!create(path))
        return false;
    if (!writeHeader(0)) { // a file that is not a wave is not left behind
        // The cause is taken from error_ because close() and unlink() may both overwrite errno.
        const int why = error_;
        close();
        ::unlink(path);
        errno = why;
        return false;
    }
    kind_ = RecordKind::Wave;
    // Audio starts behind the 60-byte header: the first 256-byte block goes to offset 60, the
    // second to 316.
    end_ = kAdpcmWaveHeaderBytes;
    return true;
}

void RecordSink::close() {
    if (fd_ >= 0)
        ::close(fd_);
    // error_ and recorded_ are left as they are, so error() and recordedLength() still answer
    // after the file is closed.
    fd_ = -1;
    kind_ = RecordKind::None;
    started_ = false;
    buffer_ = {};
    pcm_ = {};
    coded_ = {};
}

bool RecordSink::start(uint32_t blockSize) {
    try {
        if (kind_ == RecordKind::Wave) {
            const size_t spb = dsp::kImaDefaultSamplesPerBlock;
            // Up to 504 bytes can wait from earlier calls when a new block is appended, and this
            // size holds them plus blockSize. For 160-byte blocks it is 0 + 1010, where at most
            // 664 are needed. A block passed to write() must not be larger than blockSize.
            buffer_.assign(blockSize / spb * spb + 2 * spb, 0xFF);
            pcm_.assign(spb, 0);
            coded_.assign(dsp::kImaDefaultBlockAlign, 0);
        } else {
            buffer_.assign(form_ == PcmForm::Linear16 ? 2 * size_t{blockSize} : blockSize, 0xFF);
        }
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return false;
    }
    pending_ = blocks_ = 0;
    encoder_.reset();
    recorded_.store(0, std::memory_order_relaxed);
    // Set last, because write() takes this flag as proof that the buffers have their size.
    started_ = true;
    return true;
}

void RecordSink::write(std::span<const uint8_t> block) {
    if (!started_ || fd_ < 0)
        return;
    if (kind_ == RecordKind::Wave) {
        writeWave(block);
        return;
    }
    // Mu-law needs no conversion, so `out` stays on the caller's block unless one of the branches
    // below redirects it to buffer_.
    std::span<const uint8_t> out = block;
    if (form_ == PcmForm::Linear16) {
        for (size_t i = 0; i < block.size(); ++i)
            PutLe16(&buffer_[2 * i], static_cast<uint16_t>(dsp::UlawToLinear(block[i])));
        out = std::span(buffer_).first(2 * block.size());
    } else if (form_ == PcmForm::ALaw) {
        for (size_t i = 0; i < block.size(); ++i)
            buffer_[i] = dsp::UlawToAlaw(block[i]);
        out = std::span(buffer_).first(block.size());
    }
    // On failure end_ stays put, so the next block is written over the place of the lost one.
    if (!writeAt(out, end_))
        return;
    end_ += out.size();
    // The length is derived from end_: a 160-byte block stored as Linear16 adds 320 bytes and 160
    // samples.
    recorded_.store(static_cast<uint32_t>(form_ == PcmForm::Linear16 ? end_ / 2 : end_),
                    std::memory_order_relaxed);
}

// Collects mu-law bytes and encodes every full group of 505 samples.
void RecordSink::writeWave(std::span<const uint8_t> block) {
    // With 160-byte blocks, the fourth call brings pending_ to 640: one group of 505 is encoded
    // and the remaining 135 bytes move to the front for the next call.
    const uint32_t spb = dsp::kImaDefaultSamplesPerBlock;
    std::copy(block.begin(), block.end(), buffer_.begin() + pending_);
    pending_ += static_cast<uint32_t>(block.size());
    uint32_t used = 0;
    while (pending_ - used >= spb) {
        for (uint32_t i = 0; i < spb; ++i)
            pcm_[i] = dsp::UlawToLinear(buffer_[used + i]);
        // Advanced before the write, so the `continue` below cannot encode the same group again.
        used += spb;
        encoder_.encodeBlock(pcm_, coded_);
        if (!writeAt(coded_, end_))
            continue; // this block is lost, the ones before stay described
        end_ += coded_.size();
        ++blocks_;
        recorded_.store(blocks_ * spb, std::memory_order_relaxed);
        if (blocks_ - headerBlocks_ >= kHeaderEveryBlocks)
            writeHeader(blocks_);
    }
    std::copy(buffer_.begin() + used, buffer_.begin() + pending_, buffer_.begin());
    pending_ -= used;
}

void RecordSink::cutTo(uint32_t samples) {
    if (!started_)
        return;
    if (kind_ == RecordKind::Wave) {
        // Rounds down to whole coded blocks and never beyond what was written. With 5 blocks and
        // samples = 1200, keep is 2, end_ becomes 60 + 512 = 572 and the length 1010.
        const uint32_t keep = std::min<uint32_t>(blocks_, samples / dsp::kImaDefaultSamplesPerBlock);
        pending_ = 0;
        blocks_ = keep;
        end_ = kAdpcmWaveHeaderBytes + uint64_t{keep} * dsp::kImaDefaultBlockAlign;
        recorded_.store(keep * dsp::kImaDefaultSamplesPerBlock, std::memory_order_relaxed);
        return;
    }
    const uint64_t bytesPerSample = form_ == PcmForm::Linear16 ? 2 : 1;
    // Only the counters change here; the file itself is shortened by finish(). The minimum keeps a
    // cut past the end from lengthening the recording.
    end_ = std::min(end_, uint64_t{samples} * bytesPerSample);
    recorded_.store(static_cast<uint32_t>(end_ / bytesPerSample), std::memory_order_relaxed);
}

bool RecordSink::finish() {
    if (fd_ < 0)
        return false;
    if (kind_ == RecordKind::Wave)
        writeHeader(blocks_); // a failure keeps the last header written, which is still true
    // Cuts a partial write off; end_ never lies before the header.
    if (::ftruncate(fd_, static_cast<off_t>(end_)) != 0 && error_ == 0)
        error_ = errno;
    // Copied first, since close() may change errno. On success errno is set to 0.
    const int why = error_;
    close();
    errno = why;
    return why == 0;
}

} // namespace lc::audio
