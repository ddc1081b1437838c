// SPDX-License-Identifier: Apache-2.0
// Hopping analysis window of the received-audio detectors: the last Size
// samples (whole hops), with an analysis step due every Hop samples once Size
// samples have come in since reset. The energy of each hop is summed as its
// samples come in, so at a step the window's energy is known without reading
// the ring, and a detector that finds the window quiet skips its analysis at
// the cost of one comparison. A plain value, no allocation; used by the
// thread that owns its detector (the tick).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace lc::dsp {

template <int Size, int Hop> class HopWindow {
    static_assert(Size % Hop == 0, "the window holds whole hops");
    static_assert(Size <= (1 << 22), "the energy stays below 2^53");

  public:
    void reset() {
        ring_.fill(0);
        hopEnergy_.fill(0);
        pos_ = 0;
        hopFill_ = 0;
        primed_ = 0;
        fillEnergy_ = 0;
        energy_ = 0;
    }

    // Takes samples from the front of `in` up to the end of the current hop
    // and returns how many it took; `due` tells whether an analysis step is
    // due after them.
    std::size_t take(std::span<const int16_t> in, bool& due) {
        const int n = static_cast<int>(std::min<std::size_t>(in.size(), Hop - hopFill_));
        // Hops start at multiples of Hop in the ring: one never wraps.
        const auto hop = static_cast<std::size_t>(pos_ / Hop);
        int16_t* at = ring_.data() + pos_;
        int64_t added = 0;
        for (int i = 0; i < n; ++i) {
            const int32_t x = in[static_cast<std::size_t>(i)];
            added += x * x;
            at[i] = static_cast<int16_t>(x);
        }
        fillEnergy_ += added;
        pos_ = (pos_ + n) % Size;
        primed_ = std::min(Size, primed_ + n);
        hopFill_ += n;
        due = false;
        if (hopFill_ == Hop) { // the hop is complete: it replaces the oldest in the sum
            energy_ += fillEnergy_ - hopEnergy_[hop];
            hopEnergy_[hop] = fillEnergy_;
            fillEnergy_ = 0;
            hopFill_ = 0;
            due = primed_ == Size;
        }
        return static_cast<std::size_t>(n);
    }

    // Between steps: the Hop samples of hop k, 0 the oldest.
    const int16_t* hop(int k) const { return ring_.data() + (pos_ + k * Hop) % Size; }

    // The window, oldest sample first, into out[0 .. Size): two straight
    // copies of the ring instead of an index modulo per sample.
    void copyTo(float* out) const {
        int k = 0;
        for (int i = pos_; i < Size; ++i)
            out[k++] = ring_[i];
        for (int i = 0; i < pos_; ++i)
            out[k++] = ring_[i];
    }

    // At a step: the sum of the squared samples of the window, 16-bit linear
    // squared; exact in integers, and exact as a double too (below 2^53).
    double energy() const { return static_cast<double>(energy_); }

  private:
    std::array<int16_t, Size> ring_{}; // ring, pos_ the oldest sample
    int pos_ = 0;
    int hopFill_ = 0; // samples since the last step
    static constexpr int kHops = Size / Hop;
    std::array<int64_t, kHops> hopEnergy_{}; // energy of each complete hop of the ring
    int primed_ = 0;                         // samples since reset, up to Size
    int64_t fillEnergy_ = 0;                 // energy of the hop being filled
    int64_t energy_ = 0;                     // sum of hopEnergy_
};

} // namespace lc::dsp
