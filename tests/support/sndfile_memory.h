// SPDX-License-Identifier: Apache-2.0
// An IMA ADPCM wave held in memory and read and written by libsndfile, the
// reference codec the ADPCM tests and the codec benchmark compare against.
// Test and benchmark code only; plain values, any one thread at a time.
#pragma once

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace lc::test {

// The bytes of a wave file and libsndfile's position in them.
struct MemFile {
    std::vector<uint8_t> bytes;
    sf_count_t pos = 0;
};

namespace sndfile_memory_detail {

inline sf_count_t Len(void* u) {
    return static_cast<sf_count_t>(static_cast<MemFile*>(u)->bytes.size());
}
inline sf_count_t Seek(sf_count_t off, int whence, void* u) {
    auto* m = static_cast<MemFile*>(u);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : Len(u);
    m->pos = base + off;
    return m->pos;
}
inline sf_count_t Read(void* p, sf_count_t n, void* u) {
    auto* m = static_cast<MemFile*>(u);
    const sf_count_t left = std::max<sf_count_t>(0, Len(u) - m->pos);
    n = std::min(n, left);
    std::memcpy(p, m->bytes.data() + m->pos, static_cast<size_t>(n));
    m->pos += n;
    return n;
}
inline sf_count_t Write(const void* p, sf_count_t n, void* u) {
    auto* m = static_cast<MemFile*>(u);
    if (static_cast<size_t>(m->pos + n) > m->bytes.size())
        m->bytes.resize(static_cast<size_t>(m->pos + n));
    std::memcpy(m->bytes.data() + m->pos, p, static_cast<size_t>(n));
    m->pos += n;
    return n;
}
inline sf_count_t Tell(void* u) {
    return static_cast<MemFile*>(u)->pos;
}

} // namespace sndfile_memory_detail

// libsndfile's virtual I/O on a MemFile (the user pointer).
inline SF_VIRTUAL_IO kMemIo = {sndfile_memory_detail::Len, sndfile_memory_detail::Seek,
                               sndfile_memory_detail::Read, sndfile_memory_detail::Write,
                               sndfile_memory_detail::Tell};

// Encodes pcm with libsndfile as an 8 kHz mono IMA ADPCM wave into a fresh
// m. False when libsndfile refuses to open the file.
inline bool SndfileEncodeIma(const std::vector<int16_t>& pcm, MemFile& m) {
    m = MemFile{};
    m.bytes.reserve(pcm.size() / 505 * 256 + 4096); // 505 samples to each 256-byte block
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM;
    SNDFILE* f = sf_open_virtual(&kMemIo, SFM_WRITE, &info, &m);
    if (f == nullptr)
        return false;
    sf_write_short(f, pcm.data(), static_cast<sf_count_t>(pcm.size()));
    sf_close(f);
    return true;
}

// libsndfile's decoding of the whole wave in m into out (resized to its
// frames). False when libsndfile refuses to open it.
inline bool SndfileDecode(MemFile& m, std::vector<int16_t>& out) {
    m.pos = 0;
    SF_INFO info{};
    SNDFILE* f = sf_open_virtual(&kMemIo, SFM_READ, &info, &m);
    if (f == nullptr)
        return false;
    out.resize(static_cast<size_t>(info.frames));
    sf_read_short(f, out.data(), info.frames);
    sf_close(f);
    return true;
}

// Offset of the data chunk's bytes in a wave, 0 when it has none.
inline size_t DataOffset(const std::vector<uint8_t>& w) {
    for (size_t p = 12; p + 8 <= w.size();) {
        const uint32_t size = w[p + 4] | (w[p + 5] << 8) | (w[p + 6] << 16) | (uint32_t{w[p + 7]} << 24);
        if (std::memcmp(&w[p], "data", 4) == 0)
            return p + 8;
        p += 8 + size + (size & 1);
    }
    return 0;
}

} // namespace lc::test
