// Engine-facing operations of CTDMAudio. Not exported: only the engine inside
// liblinecard calls them.
#pragma once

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

} // namespace lc::audio
