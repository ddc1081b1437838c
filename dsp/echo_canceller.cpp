// SPDX-License-Identifier: Apache-2.0
// Echo canceller: adaptive filter, then the non-linear processor (NLP) with
// comfort noise. The NLP closes only while the far end talks, the near end
// does not and the residual is well below the cancelled echo, so near-end
// speech is passed as soon as it appears in a block.
#include "echo_canceller.h"

#include "block_sums.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace lc::dsp {
namespace {

// Far end active: reference above -40 dBm0 (mean square of a 0 dBm0 sine 2.59e8).
constexpr float kFarActiveMeanSquare = 2.59e8f * 1.0e-4f;
// The residual must be this far below the echo estimate (10 dB) to be suppressed.
constexpr float kResidualRatio = 0.1f;
constexpr float kOpenRate = 0.25f;  // per sample: back to speech within ~10 samples
constexpr float kCloseRate = 0.02f; // per sample: fade to comfort noise over ~6 ms
// A gain this close to its target has reached it (see processBlock).
constexpr float kSettled = 1.0f / 65536.0f;

// (1 - rate)^(k + 1) for k = 0 .. kMaxBlock - 1: the share of the gain's
// distance to its target left after sample k.
constexpr std::array<float, EchoAdaptiveFilter::kMaxBlock> RemainingShares(double rate) {
    std::array<float, EchoAdaptiveFilter::kMaxBlock> t{};
    double left = 1.0;
    for (float& share : t) {
        left *= 1.0 - rate;
        share = static_cast<float>(left);
    }
    return t;
}
constexpr auto kOpenRemaining = RemainingShares(kOpenRate);
constexpr auto kCloseRemaining = RemainingShares(kCloseRate);

// Clamped to 16 bits and rounded half away from zero, like lround, without
// its library call.
int16_t ToSample(float v) {
    const float clamped = std::clamp(v, -32768.0f, 32767.0f);
    return static_cast<int16_t>(clamped < 0.0f ? clamped - 0.5f : clamped + 0.5f);
}
// Background level bounds for the comfort noise (mean square): -70 .. -40 dBm0.
constexpr float kMinNoise = 2.59e8f * 1.0e-7f;
constexpr float kMaxNoise = 2.59e8f * 1.0e-4f;
// A residual within this of the background (3 dB) is background with, at
// most, echo as quiet as it: comfort noise at the background's level
// replaces it without a change of level the near end would hear.
constexpr float kAtBackground = 2.0f;
// How long a background measured while the far end was quiet stays trusted
// while it talks: 5 s of 10 ms blocks.
constexpr int kFreshBlocks = 500;

} // namespace

EchoCanceller::EchoCanceller() {
    reset();
}

void EchoCanceller::reset() {
    filter_.reset();
    nlpGain_ = 1.0f;
    noiseFloor_ = kMinNoise;
    quietFloor_ = kMinNoise;
    quietBlocks_ = kNeverQuiet;
    noiseSeed_ = 1;
}

// Uniform noise of unit mean square.
float EchoCanceller::noise() {
    noiseSeed_ = noiseSeed_ * 1664525u + 1013904223u;
    const float u = static_cast<float>(noiseSeed_ >> 8) * (1.0f / 16777216.0f); // 0..1
    return (u - 0.5f) * 3.4641016f;                                             // sqrt(12)
}

void EchoCanceller::process(std::span<int16_t> rx, std::span<const int16_t> ref) {
    const size_t total = std::min(rx.size(), ref.size());
    for (size_t at = 0; at < total; at += EchoAdaptiveFilter::kMaxBlock) {
        const int n = static_cast<int>(std::min<size_t>(EchoAdaptiveFilter::kMaxBlock, total - at));
        processBlock(rx.data() + at, ref.data() + at, n);
    }
}

void EchoCanceller::processBlock(int16_t* rx, const int16_t* ref, int n) {
    // e and y are written by the filter for the n samples before they are read.
    std::array<float, EchoAdaptiveFilter::kMaxBlock> d;
    std::array<float, EchoAdaptiveFilter::kMaxBlock> x;
    std::array<float, EchoAdaptiveFilter::kMaxBlock> e;
    std::array<float, EchoAdaptiveFilter::kMaxBlock> y;
    for (int i = 0; i < EchoAdaptiveFilter::kMaxBlock; ++i) {
        d[i] = i < n ? rx[i] : 0.0f;
        x[i] = i < n ? ref[i] : 0.0f;
    }
    filter_.process(d.data(), x.data(), n, e.data(), y.data());

    const float pe = BlockEnergy(e.data(), n) / static_cast<float>(n);
    const float py = BlockEnergy(y.data(), n) / static_cast<float>(n);

    const bool farActive = filter_.refMeanSquare() > kFarActiveMeanSquare;
    // Background: measured on the residual while the far end is quiet (then
    // it is the near end alone), else, when the far end has not paused for
    // kFreshBlocks, the floor of the residual while it talks.
    if (!farActive) {
        quietFloor_ = quietBlocks_ == kNeverQuiet ? pe
                      : pe < quietFloor_          ? 0.7f * quietFloor_ + 0.3f * pe
                                                  : quietFloor_ * 1.02f;
        quietBlocks_ = 0;
    } else if (quietBlocks_ != kNeverQuiet) {
        quietBlocks_ = std::min(quietBlocks_ + 1, kFreshBlocks);
    }
    const bool fresh = quietBlocks_ != kNeverQuiet && quietBlocks_ < kFreshBlocks;
    noiseFloor_ = std::clamp(fresh ? quietFloor_ : filter_.backgroundMeanSquare(), kMinNoise, kMaxNoise);
    const bool suppress =
        farActive && !filter_.doubleTalk() && (pe < kResidualRatio * py || pe < kAtBackground * noiseFloor_);
    const float target = suppress ? 0.0f : 1.0f;
    if (target == 1.0f && nlpGain_ == 1.0f) { // the residual as it is
        for (int i = 0; i < n; ++i)
            rx[i] = ToSample(e[i]);
        return;
    }
    // The gain moves towards the target by a share of the distance per
    // sample: gain k is target + (gain before - target) (1 - rate)^k.
    const std::array<float, EchoAdaptiveFilter::kMaxBlock>& remaining =
        suppress ? kCloseRemaining : kOpenRemaining;
    const float start = nlpGain_ - target;
    const float noiseRms = std::sqrt(noiseFloor_);
    for (int i = 0; i < n; ++i) {
        const float gain = target + start * remaining[i];
        rx[i] = ToSample(gain * e[i] + (1.0f - gain) * noiseRms * noise());
    }
    nlpGain_ = target + start * remaining[n - 1];
    // Close enough to count as there: in floats the steps would stop short
    // of the target, and the noise mixed in (or the residual left) is under
    // half a step of the output at full scale.
    if (std::fabs(nlpGain_ - target) < kSettled)
        nlpGain_ = target;
}

} // namespace lc::dsp
