// SPDX-License-Identifier: Apache-2.0
// Random-access byte sources that the wave parser and the play sources read
// from: a file (by descriptor, positional reads) or a span of memory (a module
// resource, a test's buffer, a fuzzer's input). Reads never go past the end.
//
// Threads: a reader is used by one thread at a time (its owner's lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "open_file_cache.h"

namespace lc::audio {

class ByteReader {
  public:
    virtual ~ByteReader() = default;
    // Bytes in the source now (a file is measured again on each call).
    virtual uint64_t size() const = 0;
    // Copies up to dest.size() bytes starting at `offset`; returns the number
    // copied (short at the end of the source or on a read error).
    virtual size_t readAt(uint64_t offset, std::span<uint8_t> dest) const = 0;
};

// Bytes owned elsewhere (a resource table, a test buffer) that outlive the reader.
class MemoryReader final : public ByteReader {
  public:
    explicit MemoryReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    size_t readAt(uint64_t offset, std::span<uint8_t> dest) const override;

  private:
    std::span<const uint8_t> bytes_;
};

// A file opened read-only, through the process's open-file cache (a prompt
// played again shares the descriptor and first window of its last play).
// Reads are served from a read-ahead window of kWindowBytes that one pread
// refills when a read leaves it, so playing a prompt block by block costs a
// system call per window, not per block; the first window is the cached
// file's head. size() drops the window when the file's size changed: after
// a new measure (Play), a file still being written is read again. (A file
// rewritten in place to the same size may be heard from the old window until
// it is left.)
class FileReader final : public ByteReader {
  public:
    // Opens `path` for reading without blocking; valid() tells whether it
    // worked and it is a regular file.
    explicit FileReader(const char* path);
    bool valid() const { return file_ != nullptr; }
    // A first call before any read gives the measure the open has just
    // taken (a wave header is parsed right after the open); every other
    // call measures the file again.
    uint64_t size() const override;
    size_t readAt(uint64_t offset, std::span<uint8_t> dest) const override;

    static constexpr size_t kWindowBytes = kFileWindowBytes;

  private:
    size_t preadAll(uint64_t offset, std::span<uint8_t> dest) const; // up to the end of the file

    std::shared_ptr<const SharedFile> file_;
    // The read-ahead window: held_ (the file's cached head, or window_)
    // holds the file's bytes from windowStart_.
    mutable std::vector<uint8_t> window_;
    mutable std::span<const uint8_t> held_;
    mutable uint64_t windowStart_ = 0;
    mutable uint64_t measured_ = 0;        // the size the last measure found (the open's at first)
    mutable bool openMeasureFresh_ = true; // no read and no size() yet since the open
};

// Little-endian field access of header bytes.
inline uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace lc::audio
