// SPDX-License-Identifier: Apache-2.0
// Open prompt files shared between their plays. A menu plays the same few
// files hundreds of times a second across its channels; opening, measuring
// and reading the head of each anew cost five system calls a prompt. The
// cache keeps each file's descriptor and its first read window, and hands
// them out again after one stat of the path shows the same file unchanged
// (device, inode, size, modification and change times).
//
// A file replaced (renamed over, rewritten, deleted) gives another identity
// and is opened anew. A file changed less than `settle` before it was read
// is never handed out again: the kernel stamps times with a coarse clock, so
// a rewrite within the same few milliseconds could keep the identity the
// cache saw; a settled file's next change always moves its change time past
// the one recorded.
//
// Threads: open() may be called from any thread (one lock guards the table;
// it is held across the stat and, on a miss, the open and the first read,
// never by the engine's tick). A SharedFile is immutable and may be read by
// any number of threads; its descriptor closes with its last holder.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "thread_safety.h"

namespace lc::audio {

// The read window of file readers, and so the head a cached file keeps.
inline constexpr size_t kFileWindowBytes = 16384;

struct SharedFile {
    SharedFile(int descriptor, const struct stat& st) : fd(descriptor), identity(st) {}
    ~SharedFile();
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;

    const int fd;               // read-only, for positional reads
    const struct stat identity; // what fstat said before the head was read
    std::vector<uint8_t> head;  // the file's first bytes, up to one read window
    bool settled = false;       // unchanged for `settle` before the head was read
};

class OpenFileCache {
  public:
    static constexpr size_t kCapacity = 64; // the files of a large menu; each holds a descriptor and a window

    OpenFileCache(size_t headBytes, std::chrono::nanoseconds settle, size_t capacity = kCapacity);
    // The one instance file readers use (heads of one read window, 1 s settle time).
    static OpenFileCache& Process();

    // The regular file at `path`, opened without blocking; null when it
    // cannot be opened or is no regular file.
    std::shared_ptr<const SharedFile> open(const char* path);

  private:
    struct Entry {
        std::string path;
        std::shared_ptr<const SharedFile> file;
        uint64_t lastUse = 0;
    };
    std::shared_ptr<const SharedFile> openAnew(const char* path);
    void keep(const char* path, std::shared_ptr<const SharedFile> file) LC_REQUIRES(mutex_);

    const size_t headBytes_;
    const std::chrono::nanoseconds settle_;
    const size_t capacity_;
    Mutex mutex_;
    std::vector<Entry> entries_ LC_GUARDED_BY(mutex_);
    uint64_t uses_ LC_GUARDED_BY(mutex_) = 0;
};

} // namespace lc::audio
