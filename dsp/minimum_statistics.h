// SPDX-License-Identifier: Apache-2.0
// Background level of a signal that also carries speech or echo: the
// minimum of its smoothed block power over a sliding window of about 1.5 s
// (six sub-windows of 25 blocks). Smoothed over a few blocks, a steady
// noise's power varies little, so the minimum is taken as its level. Where
// the minimum lies far under the window's mean, the signal is no steady
// noise at all (a far end's residual echo that follows its syllables, with
// nothing under it): the estimate shrinks with min / mean below kSteady. Speech and echo come and go
// within the window; the background is what is left between them, so the
// estimate follows it while they are present, up within the window length
// and down at once. A plain value, no allocation; used by the thread that
// owns its echo canceller (the tick).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>

namespace lc::dsp {

class MinimumStatistics {
  public:
    static constexpr int kSubWindowBlocks = 25;
    static constexpr int kSubWindows = 6;

    void reset() {
        smoothed_ = 0.0f;
        primed_ = false;
        subMinimum_ = kNone;
        subSum_ = 0.0f;
        subBlocks_ = 0;
        minima_.fill(kNone);
        means_.fill(0.0f);
        next_ = 0;
        filled_ = 0;
    }

    // One block's mean square.
    void add(float meanSquare) {
        smoothed_ = primed_ ? smoothed_ + kSmoothing * (meanSquare - smoothed_) : meanSquare;
        primed_ = true;
        subMinimum_ = std::min(subMinimum_, smoothed_);
        subSum_ += smoothed_;
        if (++subBlocks_ == kSubWindowBlocks) {
            minima_[next_] = subMinimum_;
            means_[next_] = subSum_ / kSubWindowBlocks;
            next_ = (next_ + 1) % kSubWindows;
            filled_ = std::min(filled_ + 1, kSubWindows);
            subMinimum_ = kNone;
            subSum_ = 0.0f;
            subBlocks_ = 0;
        }
    }

    // The estimate; 0 before the first block.
    float meanSquare() const {
        const float m = std::min(subMinimum_, *std::min_element(minima_.begin(), minima_.end()));
        if (m == kNone)
            return 0.0f;
        if (filled_ == 0)
            return m;
        float mean = 0.0f;
        for (int k = 0; k < filled_; ++k)
            mean += means_[static_cast<std::size_t>(k)];
        mean /= static_cast<float>(filled_);
        return m >= kSteady * mean ? m : m * m / (kSteady * mean);
    }

  private:
    static constexpr float kNone = std::numeric_limits<float>::max();
    static constexpr float kSmoothing = 0.3f; // per block: about 30 ms
    static constexpr float kSteady = 0.25f;   // min / mean of a steady noise, at least

    float smoothed_ = 0.0f;
    bool primed_ = false;
    float subMinimum_ = kNone;
    float subSum_ = 0.0f;
    int subBlocks_ = 0;
    std::array<float, kSubWindows> minima_{kNone, kNone, kNone, kNone, kNone, kNone};
    std::array<float, kSubWindows> means_{};
    int next_ = 0;
    int filled_ = 0; // sub-windows completed, up to kSubWindows
};

} // namespace lc::dsp
