// SPDX-License-Identifier: Apache-2.0
// Helpers of the channel audio tests: a temporary folder, wave files built
// byte by byte, and a channel driven the way the engine's tick drives it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ctdm_audio_engine.h"
#include "ctdm_audio_impl.h"
#include "linecard.h"
#include "worker_pool.h"

namespace lc::audio::test {

using Bytes = std::vector<uint8_t>;

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
  public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "lc-audio-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void Put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline uint32_t Get32(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

// One chunk; `declaredSize` (if not ~0) is written instead of the real size.
inline Bytes Chunk(const char* id, const Bytes& payload, uint32_t declaredSize = ~0u) {
    Bytes b(id, id + 4);
    Put32(b, declaredSize == ~0u ? static_cast<uint32_t>(payload.size()) : declaredSize);
    b.insert(b.end(), payload.begin(), payload.end());
    if (payload.size() & 1)
        b.push_back(0);
    return b;
}
// The payload of a fmt chunk; `extra` follows the 16 basic bytes.
inline Bytes Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t blockAlign,
                 const Bytes& extra = {}) {
    Bytes b;
    Put16(b, tag);
    Put16(b, channels);
    Put32(b, rate);
    Put32(b, rate * blockAlign);
    Put16(b, blockAlign);
    Put16(b, bits);
    b.insert(b.end(), extra.begin(), extra.end());
    return b;
}
inline Bytes AdpcmFmt(uint16_t blockAlign = 256) {
    Bytes extra;
    Put16(extra, 2);
    Put16(extra, static_cast<uint16_t>((blockAlign - 4) * 2 + 1));
    return Fmt(0x11, 1, 8000, 4, blockAlign, extra);
}
// "RIFF" + size + "WAVE" + the chunks; `riffSize` (if not ~0) replaces the real size.
inline Bytes Riff(const std::vector<Bytes>& chunks, uint32_t riffSize = ~0u) {
    Bytes body = {'W', 'A', 'V', 'E'};
    for (const auto& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    Bytes b = {'R', 'I', 'F', 'F'};
    Put32(b, riffSize == ~0u ? static_cast<uint32_t>(body.size()) : riffSize);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
inline Bytes PcmWave(uint32_t rate, uint16_t channels, const std::vector<int16_t>& samples) {
    Bytes data;
    for (int16_t s : samples)
        Put16(data, static_cast<uint16_t>(s));
    return Riff({Chunk("fmt ", Fmt(1, channels, rate, 16, static_cast<uint16_t>(2 * channels))),
                 Chunk("data", data)});
}

// The blocks one after the other.
inline Bytes Concat(const std::vector<Bytes>& blocks) {
    Bytes all;
    for (const auto& b : blocks)
        all.insert(all.end(), b.begin(), b.end());
    return all;
}

// Polls `done` until it holds or a generous bound passes.
// Polls as the engine's tick runs: the tick nudges the audio worker pool with
// every block, so work queued for the pool's next wake-up is never left
// waiting by a test that has stopped handing blocks over.
template <class F> bool WaitFor(F done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto pool = WorkerPool::Acquire();
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        pool->nudge(std::chrono::milliseconds(3));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Bytes 0..199 repeating: never 0xFF, so delivered bytes stand out from silence.
inline Bytes Ramp(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i % 200);
    return b;
}
// `n` bytes of Ramp starting at byte `from`.
inline Bytes RampFrom(size_t from, size_t n) {
    const Bytes r = Ramp(from + n);
    return Bytes(r.begin() + static_cast<long>(from), r.end());
}

// Threads of this process now.
inline int ThreadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// One channel's object with the engine's block size, driven as the tick does.
class Channel {
  public:
    explicit Channel(uint32_t blockSize = 160) : n(blockSize), impl(CTDMAudioAccess::impl(audio)) {
        SetBlockSize(audio, blockSize);
    }

    // One play refill while playing: the block is pre-filled with mu-law
    // silence as the engine does; waits until the play task wrote it.
    Bytes refill() {
        Bytes dest(n, 0xFF);
        const uint64_t before = impl.refillsServed();
        OnPlayRefill(audio, dest.data(), n);
        EXPECT_TRUE(WaitFor([&] { return impl.refillsServed() > before; })) << "play task never served";
        return dest;
    }
    // One refill that no task serves (not playing): what the tick itself copies.
    Bytes refillNoWorker() {
        Bytes dest(n, 0xFF);
        OnPlayRefill(audio, dest.data(), n);
        return dest;
    }
    // Refills until the source has run out; every block delivered, in order.
    std::vector<Bytes> playToEnd(size_t maxBlocks = 100000) {
        std::vector<Bytes> blocks;
        while (blocks.size() < maxBlocks) {
            blocks.push_back(refill());
            if (audio.IsPlayFinished())
                break;
        }
        return blocks;
    }
    void record(const Bytes& block) {
        OnRecordedBlock(audio, block.data(), static_cast<uint32_t>(block.size()));
    }

    uint32_t n;
    CTDMAudio audio;
    CTDMAudioImpl& impl;
};

} // namespace lc::audio::test
