// SPDX-License-Identifier: Apache-2.0
// Engine-facing operations of CTDMAudio. Not exported: only the engine inside
// liblinecard calls them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "linecard.h"

namespace lc::audio {

// Opening thread, right after construction and before event 2 hands the
// object to the application. Every buffer of the object is sized from it.
void SetBlockSize(CTDMAudio& audio, uint32_t blockSize);

// Tick thread. The engine wants the next `count` bytes of outgoing mu-law
// audio in `dest`, which stays valid (and is read by the engine) until the
// play buffer runs out again. Never waits on file I/O. Returns 1.
int OnPlayRefill(CTDMAudio& audio, uint8_t* dest, uint32_t count);

// Tick thread. `src` holds `count` bytes of mu-law audio just received from the
// line; it is copied before the call returns. Never waits on file I/O. Returns 0.
int OnRecordedBlock(CTDMAudio& audio, const uint8_t* src, uint32_t count);

// Tick thread, when the DTMF detector reports a key received from the line.
// The key's tone began `fromHandedEnd` samples after the end of the audio last
// handed to OnRecordedBlock (negative: before it). A recording stopped with
// nothing but that key recorded after this point ends there (linecard.h).
void OnReceivedKey(CTDMAudio& audio, int32_t fromHandedEnd);

// The refill destination is shared: the play worker writes a block into it
// while the tick reads frames out of it. Both sides touch its bytes only
// through these relaxed atomic copies, so neither reads a torn or
// half-written byte. A block that arrives after the tick has read a frame of
// the destination is not delayed: that frame went out as silence and its
// part of the block is lost (counted, see ctdm_audio_impl.h).
inline void StoreShared(uint8_t* dest, const uint8_t* src, size_t n) {
    for (size_t i = 0; i < n; ++i)
        std::atomic_ref<uint8_t>(dest[i]).store(src[i], std::memory_order_relaxed);
}
inline void LoadShared(uint8_t* dest, uint8_t* src, size_t n) {
    for (size_t i = 0; i < n; ++i)
        dest[i] = std::atomic_ref<uint8_t>(src[i]).load(std::memory_order_relaxed);
}
inline void FillShared(uint8_t* dest, uint8_t value, size_t n) {
    for (size_t i = 0; i < n; ++i)
        std::atomic_ref<uint8_t>(dest[i]).store(value, std::memory_order_relaxed);
}

} // namespace lc::audio
