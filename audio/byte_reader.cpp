// SPDX-License-Identifier: Apache-2.0
// File and memory byte readers (see byte_reader.h).
#include "byte_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace lc::audio {

// Serves reads at any offset from memory or a file, giving a short count when bytes run out. The
// file reader copies from its current window while that covers the offset and refills it through
// preadAll otherwise. size() and readAt share the window and the fresh-measure flag, so both
// change state despite being const.
size_t MemoryReader::readAt(uint64_t offset, std::span<uint8_t> dest) const {
    if (offset >= bytes_.size())
        return 0;
    const size_t n = std::min<uint64_t>(dest.size(), bytes_.size() - offset);
    std::memcpy(dest.data(), bytes_.data() + offset, n);
    return n;
}

FileReader::FileReader(const char* path) : file_(OpenFileCache::Process().open(path)) {
    if (!file_)
        return;
    // The first window is a view into the cached file, which file_ keeps alive.
    held_ = file_->head;
    measured_ = static_cast<uint64_t>(std::max<off_t>(file_->identity.st_size, 0));
}

uint64_t FileReader::size() const {
    if (!file_)
        return 0;
    if (std::exchange(openMeasureFresh_, false))
        return measured_;
    struct stat st {};
    const uint64_t size = ::fstat(file_->fd, &st) == 0 && st.st_size >= 0 ? st.st_size : 0;
    // An emptied window makes the next readAt fetch from the file again.
    if (size != measured_)
        held_ = {};
    measured_ = size;
    return size;
}

size_t FileReader::readAt(uint64_t offset, std::span<uint8_t> dest) const {
    openMeasureFresh_ = false;
    size_t done = 0;
    while (done < dest.size()) {
        const uint64_t at = offset + done;
        // With windowStart_ 1000 and 500 bytes held, 200 bytes from 1400 take 100 here, and the
        // next pass starts at 1500.
        if (at >= windowStart_ && at - windowStart_ < held_.size()) {
            const size_t skip = static_cast<size_t>(at - windowStart_);
            const size_t n = std::min(dest.size() - done, held_.size() - skip);
            std::memcpy(dest.data() + done, held_.data() + skip, n);
            done += n;
            continue;
        }
        // held_ is left alone, so it still matches windowStart_.
        if (dest.size() - done >= kWindowBytes) // larger than the window: straight in
            return done + preadAll(at, dest.subspan(done));
        window_.resize(kWindowBytes);
        windowStart_ = at;
        held_ = std::span(window_).first(preadAll(at, window_));
        // Nothing was read, so another pass would ask for the same offset again.
        if (held_.empty())
            break;
    }
    return done;
}

size_t FileReader::preadAll(uint64_t offset, std::span<uint8_t> dest) const {
    size_t done = 0;
    while (file_ && done < dest.size()) {
        const ssize_t n =
            ::pread(file_->fd, dest.data() + done, dest.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

} // namespace lc::audio
