// SPDX-License-Identifier: Apache-2.0
// Open prompt files shared between their plays (see open_file_cache.h).
#include "open_file_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace lc::audio {

namespace {

// Looks up a path by stat and hands out the stored file when its identity still matches, which
// saves the open and the read. On a miss openAnew() opens, measures and reads the head with no
// lock held, then keep() stores the result or drops the stale entry under the lock. Ownership is
// shared, so dropping an entry does not close a descriptor that a play still holds.
bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           SameTime(a.st_mtim, b.st_mtim) && SameTime(a.st_ctim, b.st_ctim);
}

// The nanosecond part may be negative and the sum still holds: from 10.9 s to 12.1 s gives 2 s -
// 0.8 s = 1.2 s.
std::chrono::nanoseconds Since(const timespec& then, const timespec& now) {
    return std::chrono::seconds(now.tv_sec - then.tv_sec) +
           std::chrono::nanoseconds(now.tv_nsec - then.tv_nsec);
}

} // namespace

SharedFile::~SharedFile() {
    ::close(fd);
}

OpenFileCache::OpenFileCache(size_t headBytes, std::chrono::nanoseconds settle, size_t capacity)
    : headBytes_(headBytes), settle_(settle), capacity_(std::max<size_t>(capacity, 1)) {}

OpenFileCache& OpenFileCache::Process() {
    static OpenFileCache cache(kFileWindowBytes, std::chrono::seconds(1));
    return cache;
}

std::shared_ptr<const SharedFile> OpenFileCache::open(const char* path) {
    if (path == nullptr)
        return nullptr;
    struct stat now {};
    if (::stat(path, &now) == 0 && S_ISREG(now.st_mode)) {
        MutexLock lock(mutex_);
        const auto e =
            std::find_if(entries_.begin(), entries_.end(), [&](const Entry& x) { return x.path == path; });
        if (e != entries_.end() && SameFile(e->file->identity, now)) {
            e->lastUse = ++uses_;
            return e->file;
        }
    }
    // Runs unlocked, so two threads that miss on one path may both open it; the later keep()
    // replaces the earlier entry, and each caller's file stays valid. A failed open goes through
    // keep() too, to clear an old entry.
    std::shared_ptr<const SharedFile> file = openAnew(path);
    MutexLock lock(mutex_);
    keep(path, file);
    return file;
}

// O_NONBLOCK: opening a FIFO (or a device) must not wait for a writer; the
// type check right after refuses it. Reads of a regular file are not affected.
std::shared_ptr<const SharedFile> OpenFileCache::openAnew(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    timespec before{};
    ::clock_gettime(CLOCK_REALTIME, &before); // before the measure: a later change stamps a later time
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    auto file = std::make_shared<SharedFile>(fd, st);
    // With a settle time of 1 s, a file changed 0.4 s before the clock was read stays unsettled,
    // and keep() will not store it.
    file->settled = Since(st.st_ctim, before) >= settle_;
    file->head.resize(std::min<uint64_t>(headBytes_, static_cast<uint64_t>(std::max<off_t>(st.st_size, 0))));
    size_t done = 0;
    while (done < file->head.size()) {
        const ssize_t n =
            ::pread(fd, file->head.data() + done, file->head.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        // End of file here means the file shrank after fstat; the head is then cut to the bytes
        // really read.
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    file->head.resize(done);
    return file;
}

void OpenFileCache::keep(const char* path, std::shared_ptr<const SharedFile> file) {
    const auto e =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& x) { return x.path == path; });
    // An entry already stored for this path describes an earlier state of the file, so it goes
    // even though nothing replaces it.
    if (!file || !file->settled) {
        if (e != entries_.end())
            entries_.erase(e);
        return;
    }
    if (e != entries_.end()) {
        e->file = std::move(file);
        e->lastUse = ++uses_;
        return;
    }
    // Drops the least recently used entry. The capacity is at least 1, so a full table has an
    // element to find.
    if (entries_.size() >= capacity_)
        entries_.erase(std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            return a.lastUse < b.lastUse;
        }));
    entries_.push_back({path, std::move(file), ++uses_});
}

} // namespace lc::audio
