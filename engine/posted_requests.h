// Driver requests that the tick hands to the signal thread, so that the tick
// never waits for the driver mutex or a driver reply: a fixed single-producer
// (tick) / single-consumer (signal thread) ring that never allocates.
// A request equal to one still waiting is not queued twice.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace lc::engine {

struct PostedRequest {
    uint8_t card = 0;
    uint8_t command = 0; // driver command code
    uint8_t port = 0;    // request byte 1
};

class PostedRequests {
  public:
    static constexpr unsigned kCapacity = 512;

    // Tick thread. False when the ring is full (the request is dropped).
    bool post(PostedRequest request);
    // Signal thread. False when nothing is waiting.
    bool take(PostedRequest& request);

  private:
    std::array<PostedRequest, kCapacity> ring_{};
    std::atomic<unsigned> head_{0}; // next to take, written by the consumer
    std::atomic<unsigned> tail_{0}; // next to fill, written by the producer
};

} // namespace lc::engine
