// SPDX-License-Identifier: Apache-2.0
// Work that the tick hands to the signal thread, so that the tick never waits
// for the command mutex, the driver mutex or a driver reply: a fixed
// single-producer (tick) / single-consumer (signal thread) ring that never
// allocates. An entry is either a driver request of the tick itself (hang-up,
// caller-ID stop, mode 2 hook changes) or an LC_DeviceIoControl command that
// the application issued from inside a callback on the tick thread
// (tick_commands.h). The signal thread runs them in the order posted.
// A driver request equal to one still waiting is not queued twice.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace lc::engine {

// Input bytes a handed-over command carries (a CallerIdRecord fits).
inline constexpr unsigned kHandOverInputBytes = 160;

struct PostedRequest {
    uint8_t card = 0;
    uint8_t command = 0; // driver command code, or the LC_DeviceIoControl code of a handed-over command
    uint8_t port = 0;    // request byte 1
    // A handed-over command: the slot it acts on and a copy of its input.
    bool engineCommand = false;
    bool hasInput = false; // `in` was not null
    uint8_t slot = 0;
    uint8_t inputLength = 0;
    std::array<uint8_t, kHandOverInputBytes> input{};
};

class PostedRequests {
  public:
    static constexpr unsigned kCapacity = 512;

    // Tick thread. False when the ring is full (the request is dropped).
    bool post(const PostedRequest& request);
    // Signal thread. False when nothing is waiting.
    bool take(PostedRequest& request);

  private:
    std::array<PostedRequest, kCapacity> ring_{};
    std::atomic<unsigned> head_{0}; // next to take, written by the consumer
    std::atomic<unsigned> tail_{0}; // next to fill, written by the producer
};

} // namespace lc::engine
