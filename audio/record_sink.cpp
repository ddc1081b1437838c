// Record files (see record_sink.h).
#include "record_sink.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "g711.h"
#include "wave_format.h"

namespace lc::audio {
namespace {

// Writes all of `bytes` at `offset`; false on any failure or short write.
bool WriteAt(int fd, std::span<const uint8_t> bytes, uint64_t offset) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool RecordSink::create(const char* path) {
    close();
    if (path == nullptr)
        return false;
    fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    end_ = 0;
    return fd_ >= 0;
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
    kind_ = RecordKind::Wave;
    return true;
}

void RecordSink::close() {
    if (fd_ >= 0)
        ::close(fd_);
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
            buffer_.assign(blockSize / spb * spb + 2 * spb, 0xFF);
            pcm_.assign(spb, 0);
            coded_.assign(dsp::kImaDefaultBlockAlign, 0);
        } else {
            buffer_.assign(form_ == PcmForm::Linear16 ? 2 * size_t{blockSize} : blockSize, 0xFF);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    pending_ = blocks_ = 0;
    encoder_.reset();
    recorded_.store(0, std::memory_order_relaxed);
    end_ = 0;
    if (kind_ == RecordKind::Wave) {
        WriteAt(fd_, AdpcmWaveHeader(0, false), 0); // a failure shows in finish()'s rewrite
        end_ = kAdpcmWaveHeaderBytes;
    }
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
    if (!WriteAt(fd_, out, end_))
        return;
    end_ += out.size();
    recorded_.store(static_cast<uint32_t>(form_ == PcmForm::Linear16 ? end_ / 2 : end_),
                    std::memory_order_relaxed);
}

// Collects mu-law bytes and encodes every full group of 505 samples.
void RecordSink::writeWave(std::span<const uint8_t> block) {
    const uint32_t spb = dsp::kImaDefaultSamplesPerBlock;
    std::copy(block.begin(), block.end(), buffer_.begin() + pending_);
    pending_ += static_cast<uint32_t>(block.size());
    uint32_t used = 0;
    while (pending_ - used >= spb) {
        for (uint32_t i = 0; i < spb; ++i)
            pcm_[i] = dsp::UlawToLinear(buffer_[used + i]);
        used += spb;
        encoder_.encodeBlock(pcm_, coded_);
        if (!WriteAt(fd_, coded_, end_))
            continue; // this block is lost, the ones before stay described
        end_ += coded_.size();
        ++blocks_;
        recorded_.store(blocks_ * spb, std::memory_order_relaxed);
    }
    std::copy(buffer_.begin() + used, buffer_.begin() + pending_, buffer_.begin());
    pending_ -= used;
}

void RecordSink::finish() {
    if (fd_ < 0)
        return;
    if (kind_ == RecordKind::Wave) {
        const uint32_t blocks = recordedLength() / dsp::kImaDefaultSamplesPerBlock;
        WriteAt(fd_, AdpcmWaveHeader(blocks, true), 0);
        end_ = kAdpcmWaveHeaderBytes + uint64_t{blocks} * dsp::kImaDefaultBlockAlign;
    }
    const bool cut = ::ftruncate(fd_, static_cast<off_t>(end_)) == 0; // drops a partial write
    (void)cut;
    close();
}

} // namespace lc::audio
