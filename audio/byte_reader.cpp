// SPDX-License-Identifier: Apache-2.0
// File and memory byte readers (see byte_reader.h).
#include "byte_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lc::audio {

size_t MemoryReader::readAt(uint64_t offset, std::span<uint8_t> dest) const {
    if (offset >= bytes_.size())
        return 0;
    const size_t n = std::min<uint64_t>(dest.size(), bytes_.size() - offset);
    std::memcpy(dest.data(), bytes_.data() + offset, n);
    return n;
}

// O_NONBLOCK: opening a FIFO (or a device) must not wait for a writer; the
// type check right after refuses it. Reads of a regular file are not affected.
FileReader::FileReader(const char* path) {
    if (path == nullptr)
        return;
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd_);
        fd_ = -1;
    }
}

FileReader::~FileReader() {
    if (fd_ >= 0)
        ::close(fd_);
}

uint64_t FileReader::size() const {
    struct stat st {};
    const uint64_t size = fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_size >= 0 ? st.st_size : 0;
    if (size != measured_)
        windowBytes_ = 0;
    measured_ = size;
    return size;
}

size_t FileReader::readAt(uint64_t offset, std::span<uint8_t> dest) const {
    size_t done = 0;
    while (done < dest.size()) {
        const uint64_t at = offset + done;
        if (at >= windowStart_ && at - windowStart_ < windowBytes_) {
            const size_t skip = static_cast<size_t>(at - windowStart_);
            const size_t n = std::min(dest.size() - done, windowBytes_ - skip);
            std::memcpy(dest.data() + done, window_.data() + skip, n);
            done += n;
            continue;
        }
        if (dest.size() - done >= kWindowBytes) // larger than the window: straight in
            return done + preadAll(at, dest.subspan(done));
        window_.resize(kWindowBytes);
        windowStart_ = at;
        windowBytes_ = preadAll(at, window_);
        if (windowBytes_ == 0)
            break;
    }
    return done;
}

size_t FileReader::preadAll(uint64_t offset, std::span<uint8_t> dest) const {
    size_t done = 0;
    while (fd_ >= 0 && done < dest.size()) {
        const ssize_t n =
            ::pread(fd_, dest.data() + done, dest.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

} // namespace lc::audio
