// SPDX-License-Identifier: Apache-2.0
#include "posted_requests.h"

namespace lc::engine {

bool PostedRequests::post(const PostedRequest& request) {
    unsigned tail = tail_.load(std::memory_order_relaxed);
    unsigned head = head_.load(std::memory_order_acquire);
    // A handed-over command is not matched, since its slot and input may differ.
    for (unsigned i = head; i != tail && !request.engineCommand; ++i) {
        const PostedRequest& waiting = ring_[i % kCapacity];
        if (!waiting.engineCommand && waiting.card == request.card && waiting.command == request.command &&
            waiting.port == request.port)
            return true;
    }
    // The counters run on without being reduced; their unsigned difference stays right after a
    // wrap, and 512 divides the wrap evenly, so the indexes stay in step.
    if (tail - head >= kCapacity)
        return false;
    ring_[tail % kCapacity] = request;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
}

bool PostedRequests::take(PostedRequest& request) {
    unsigned head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire))
        return false;
    request = ring_[head % kCapacity];
    // Moved on only after the copy, as the producer may refill the entry from then on.
    head_.store(head + 1, std::memory_order_release);
    return true;
}

} // namespace lc::engine
