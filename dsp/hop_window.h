// Hopping analysis window of the received-audio detectors: the last Size
// samples, with an analysis step due every Hop samples once Size samples
// have come in since reset. A plain value, no allocation; used by the
// thread that owns its detector (the tick).
#pragma once

#include <array>
#include <cstdint>

namespace lc::dsp {

template <int Size, int Hop> class HopWindow {
  public:
    void reset() {
        ring_.fill(0);
        pos_ = 0;
        hopFill_ = 0;
        primed_ = 0;
    }

    // Takes one sample; true when an analysis step is due now.
    bool push(int16_t s) {
        ring_[pos_] = s;
        pos_ = (pos_ + 1) % Size;
        if (primed_ < Size)
            ++primed_;
        if (++hopFill_ < Hop)
            return false;
        hopFill_ = 0;
        return primed_ == Size;
    }

    // Sample n of the window, 0 the oldest, Size - 1 the newest.
    float operator[](int n) const { return ring_[(pos_ + n) % Size]; }

    // The window, oldest sample first, into out[0 .. Size): two straight
    // copies of the ring instead of an index modulo per sample.
    void copyTo(float* out) const {
        int k = 0;
        for (int i = pos_; i < Size; ++i)
            out[k++] = ring_[i];
        for (int i = 0; i < pos_; ++i)
            out[k++] = ring_[i];
    }

    // Sum of the squared samples of the window, 16-bit linear squared. It is
    // summed exactly in integers, in the order the ring is stored, and is
    // exact as a double too (below 2^53).
    double energy() const {
        static_assert(Size <= (1 << 22), "the sum stays below 2^53");
        int64_t e = 0;
        for (const int16_t x : ring_)
            e += int32_t{x} * x;
        return static_cast<double>(e);
    }

  private:
    std::array<int16_t, Size> ring_{}; // ring, pos_ the oldest sample
    int pos_ = 0;
    int hopFill_ = 0; // samples since the last step
    int primed_ = 0;  // samples since reset, up to Size
};

} // namespace lc::dsp
