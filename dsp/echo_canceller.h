// Line echo canceller of one channel. Tick thread only; no allocation in process.
#pragma once

#include <cstdint>
#include <span>

namespace lc::dsp {

class EchoCanceller {
public:
    EchoCanceller();
    EchoCanceller(const EchoCanceller&) = delete;
    EchoCanceller& operator=(const EchoCanceller&) = delete;

    void reset();

    // rx: received audio (16-bit linear), echo removed in place.
    // ref: the audio sent earlier that produced the echo, same length as rx.
    void process(std::span<int16_t> rx, std::span<const int16_t> ref);
};

} // namespace lc::dsp
