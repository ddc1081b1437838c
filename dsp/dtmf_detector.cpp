// SPDX-License-Identifier: Apache-2.0
// DTMF detector: Goertzel filters over 102-sample blocks evaluated every
// half block, with frequency, twist, level, energy-share and duration checks.
#include "dtmf_detector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "g711.h"
#include "target_clones.h"

// The 8-float vectors of the across-lane helpers stay inside this file and
// are never passed to another translation unit, so the ABI note GCC gives
// for them on baseline targets does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace lc::dsp {

namespace {

constexpr double kSampleRate = 8000.0;
constexpr std::array<double, 8> kFrequencies = {697.0, 770.0, 852.0, 941.0, 1209.0, 1336.0, 1477.0, 1633.0};
constexpr char kKeys[] = "123A456B789C*0#D";

// Mu-law code to linear sample as a float.
constexpr std::array<float, 256> MakeFloatDecode() {
    std::array<float, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = static_cast<float>(kUlawToLinear[c]);
    return t;
}
constexpr std::array<float, 256> kUlawToFloat = MakeFloatDecode();

// Decoding a mu-law code and encoding the sample again gives the same code,
// except negative zero (0x7F), which becomes 0xFF; write-back relies on it.
constexpr bool ReencodingKeepsCodesButNegativeZero() {
    for (int c = 0; c < 256; ++c) {
        const int again = kLinearToUlaw[static_cast<uint16_t>(kUlawToLinear[c]) >> 2];
        if (again != (c == 0x7F ? 0xFF : c))
            return false;
    }
    return true;
}
static_assert(ReencodingKeepsCodesButNegativeZero());

constexpr GoertzelCoeffs<8> kCoeffs = MakeGoertzelCoeffs(kFrequencies, kSampleRate);

// exp(-j w 51): brings the second half's bin value to the block's time origin.
struct Rotation {
    float re, im;
};
constexpr std::array<Rotation, 8> MakeRotations() {
    std::array<Rotation, 8> r{};
    for (int i = 0; i < 8; ++i) {
        const double a = 2.0 * kPi * kFrequencies[i] * DtmfDetector::kHalfSamples / kSampleRate;
        r[i] = {static_cast<float>(ConstCos(a)), static_cast<float>(-ConstSin(a))};
    }
    return r;
}
constexpr std::array<Rotation, 8> kRotations = MakeRotations();

// Mean-square value of a 0 dBm0 sine in 16-bit linear G.711 scale: 6.16 dB
// below a full-scale square wave (the mu-law full-scale sine is +3.14 dBm0).
constexpr double kZeroDbm0Power = 32767.0 * 32767.0 * 0.2421;
constexpr float kThreshold = static_cast<float>(kZeroDbm0Power * (1.0 / 15849.0)); // -42 dBm0
// Twist limits: 8 dB normal and 4 dB reverse must pass, plus 2 dB for the
// measuring error when the tones are also off their nominal frequencies.
constexpr float kNormalTwist = 10.0f;       // 10 dB
constexpr float kReverseTwist = 3.9810717f; // 6 dB
constexpr float kRelativePeak = 4.0f;       // 6 dB over the other filters of the group
constexpr float kToneShare = 0.75f;         // share of the block power in the two tones
// Share of the band above 660 Hz in the two tones when the key falls short
// of its share of the whole signal (a zone tone under it).
constexpr float kFilteredShare = 0.9f;
// Lag-one autocorrelation of the low band at most that of a 300 Hz sine,
// cos(2 pi 300 / 8000): the low band's energy lies at 300 Hz or above (a
// zone tone's measures up to 0.967 over a block, being no whole periods).
constexpr float kZoneToneLagOne = 0.9724f;
// Mean relative deviations of the two tones together: both may be 1.5 %
// off, but speech harmonics near a key tend to be off by 2 % each.
constexpr float kPairFrequencyLimit = 0.033f;
constexpr float kHalfBalance = 4.0f; // 6 dB between the halves
constexpr float kHeldShare = 0.3f;   // relaxed share while a key is held
constexpr float kHeldThreshold = kThreshold * 0.25f;
// Mean square below which a half skips the filters: -55 dBm0, 13 dB under
// the weakest tone a key may have.
constexpr float kGate = static_cast<float>(kZeroDbm0Power * 3.1622777e-6);

// Tone power of a block bin energy |y|^2: 2|y|^2 / N^2 for a tone on the bin.
constexpr float kBlockPowerScale = 2.0f / (DtmfDetector::kBlockSamples * DtmfDetector::kBlockSamples);
// Correction of a block bin energy for a tone off the bin is at most 1/kMinGain.
constexpr float kMinGain = 0.3f;

// Phase advance of bin `bin` from the half with value (aRe, aIm) to the next
// half (bRe, bIm), beyond the nominal w*51, wrapped to (-pi, pi]: the tone's
// deviation from the bin frequency in radians per sample x 51.
float PhaseDeviation(float aRe, float aIm, float bRe, float bIm, int bin) {
    // arg(y_b conj(y_a)) is the tone's phase advance over one half.
    const float re = bRe * aRe + bIm * aIm;
    const float im = bIm * aRe - bRe * aIm;
    const double nominal = 2.0 * kPi * kFrequencies[bin] * DtmfDetector::kHalfSamples / kSampleRate;
    return static_cast<float>(std::remainder(std::atan2(im, re) - nominal, 2.0 * kPi));
}

// Sum of x[k]^2 over n samples, n a multiple of four.
float SumOfSquares(const float* x, std::size_t n) {
    using Float4 = float __attribute__((vector_size(16)));
    Float4 e{};
    for (std::size_t k = 0; k < n; k += 4) {
        Float4 v;
        std::memcpy(&v, x + k, sizeof v);
        e += v * v;
    }
    return (e[0] + e[1]) + (e[2] + e[3]);
}

// Sum of x[k] x[k-1] over n samples, x[-1] = last; last becomes x[n-1].
float LagOneSum(const float* x, std::size_t n, float& last) {
    float sum = 0.0f;
    for (std::size_t k = 0; k < n; ++k) {
        sum += x[k] * last;
        last = x[k];
    }
    return sum;
}

// The same sums and filters over rows of samples, one signal per lane,
// each lane computed exactly as the functions above compute one signal.
using Lanes = float __attribute__((vector_size(4 * DtmfBandSplit::kLanes)));
using LaneRow = DtmfBandSplit::LaneRow;
constexpr std::size_t kRows = (DtmfDetector::kHalfSamples + 3) / 4 * 4;

[[gnu::always_inline]] inline Lanes Row(const LaneRow& row) {
    Lanes v;
    std::memcpy(&v, row.lane, sizeof v);
    return v;
}

// SumOfSquares over the kRows rows: four partial sums, row k in sum k % 4.
Lanes SumOfSquaresAcross(const LaneRow* rows) {
    Lanes e[4] = {};
    for (std::size_t k = 0; k < kRows; k += 4)
        for (std::size_t j = 0; j < 4; ++j) {
            const Lanes v = Row(rows[k + j]);
            e[j] += v * v;
        }
    return (e[0] + e[1]) + (e[2] + e[3]);
}

// LagOneSum over the half's samples; last becomes the last row.
Lanes LagOneSumAcross(const LaneRow* rows, Lanes& last) {
    Lanes sum{};
    for (int k = 0; k < DtmfDetector::kHalfSamples; ++k) {
        const Lanes v = Row(rows[k]);
        sum += v * last;
        last = v;
    }
    return sum;
}

// GoertzelBank<8>::update over the half's samples from rest, then the real
// and imaginary parts of each bin. Built for AVX2 as well, for its 8-float
// vectors, but without fused multiply-adds (this file is compiled with
// -ffp-contract=off): GoertzelBank is built for the baseline, which has none,
// and the lanes must round as it does.
LC_TARGET_CLONES void GoertzelAcross(const LaneRow* rows, Lanes (&re)[8], Lanes (&im)[8]) {
    constexpr int n = DtmfDetector::kHalfSamples;
    for (int bin = 0; bin < 8; bin += 2) {
        Lanes a[2] = {}, b[2] = {}, k2[2], k3[2];
        for (int j = 0; j < 2; ++j) {
            const float c = kCoeffs.twoCos[static_cast<std::size_t>(bin + j)];
            const float c3 = c * c - 1.0f;
            k2[j] = c + Lanes{};
            k3[j] = c3 + Lanes{};
        }
        int k = 0;
        for (; k + 1 < n; k += 2) {
            // As GoertzelBank broadcasts them: 0 + x (a negative zero made positive).
            const Lanes x0 = Lanes{} + Row(rows[k]);
            const Lanes x1 = Lanes{} + Row(rows[k + 1]);
            for (int j = 0; j < 2; ++j) {
                const Lanes first = (x0 - b[j]) + k2[j] * a[j];
                const Lanes second = (x1 + k2[j] * x0) + (k3[j] * a[j] - k2[j] * b[j]);
                b[j] = first;
                a[j] = second;
            }
        }
        if (k < n) {
            const Lanes x0 = Lanes{} + Row(rows[k]);
            for (int j = 0; j < 2; ++j) {
                const Lanes s0 = (x0 - b[j]) + k2[j] * a[j];
                b[j] = a[j];
                a[j] = s0;
            }
        }
        for (int j = 0; j < 2; ++j) {
            const std::size_t i = static_cast<std::size_t>(bin + j);
            re[i] = a[j] - kCoeffs.cosW[i] * b[j];
            im[i] = kCoeffs.sinW[i] * b[j];
        }
    }
}

float DeviationHz(float phaseDeviation) {
    return phaseDeviation * static_cast<float>(kSampleRate / (2.0 * kPi * DtmfDetector::kHalfSamples));
}

// Energy response of the 102-sample bin to a tone whose phase runs ahead by
// d radians per half: |sum exp(j d n / 51)|^2 / 102^2 over the block.
float OffBinGain(float d) {
    const float perSample = d / DtmfDetector::kHalfSamples;
    const float den = DtmfDetector::kBlockSamples * std::sin(perSample / 2.0f);
    if (std::fabs(den) < 1e-6f)
        return 1.0f;
    const float g = std::sin(d) / den;
    return std::max(kMinGain, g * g);
}

} // namespace

DtmfDetector::DtmfDetector() {
    reset();
}

void DtmfDetector::reset() {
    bands_.reset();
    halfSamples_.fill(0.0f);
    stagedCount_ = 0;
    muteFrame_ = false;
    lastLow_ = 0.0f;
    halfCount_ = 0;
    previous_ = Half{};
    havePrevious_ = false;
    held_ = 0;
    misses_ = 0;
    candidate_ = 0;
    hits_ = 0;
    gapTaken_ = false;
    rowDeviationSum_ = colDeviationSum_ = 0.0f;
    reported_ = 0;
    onsetAgo_ = 0;
    candidateHalves_ = reportedHalves_ = 0;
}

void DtmfDetector::beginFrame() {
    reported_ = 0;
    onsetAgo_ = 0;
    muteFrame_ = held_ != 0;
    stagedCount_ = 0;
}

void DtmfDetector::stageSamples(std::span<const uint8_t> ulaw, std::size_t offset) {
    std::size_t pos = 0;
    while (pos < ulaw.size()) {
        // Up to the end of the current half block.
        const std::size_t n = std::min<std::size_t>(kHalfSamples - halfCount_, ulaw.size() - pos);
        for (std::size_t k = 0; k < n; ++k)
            halfSamples_[halfCount_ + k] = kUlawToFloat[ulaw[pos + k]];
        halfCount_ += static_cast<int>(n);
        pos += n;
        if (halfCount_ == kHalfSamples) {
            StagedHalf& half = staged_[static_cast<std::size_t>(stagedCount_++)];
            half.samples = halfSamples_;
            half.end = offset + pos;
            halfCount_ = 0;
        }
    }
}

void DtmfDetector::finishStaged(std::size_t frameSize) {
    for (int i = 0; i < stagedCount_; ++i) {
        const StagedHalf& half = staged_[static_cast<std::size_t>(i)];
        finishHalf(half.values);
        muteFrame_ = muteFrame_ || held_ != 0;
        if (reported_ && onsetAgo_ == 0)
            onsetAgo_ = static_cast<uint32_t>(reportedHalves_ * kHalfSamples + frameSize - half.end);
    }
    stagedCount_ = 0;
}

void DtmfDetector::writeBackFrame(std::span<uint8_t> ulawFrame) const {
    if (writeBack_ && muteFrame_) {
        std::fill(ulawFrame.begin(), ulawFrame.end(), uint8_t{0xFF});
    } else if (writeBack_) {
        // Negative zero becomes 0xFF, sixteen codes at a time.
        using Bytes16 = uint8_t __attribute__((vector_size(16)));
        std::size_t k = 0;
        for (; k + 16 <= ulawFrame.size(); k += 16) {
            Bytes16 v;
            std::memcpy(&v, &ulawFrame[k], sizeof v);
            v |= reinterpret_cast<Bytes16>(v == 0x7F) & 0x80;
            std::memcpy(&ulawFrame[k], &v, sizeof v);
        }
        for (; k < ulawFrame.size(); ++k)
            ulawFrame[k] = ulawFrame[k] == 0x7F ? uint8_t{0xFF} : ulawFrame[k];
    }
}

char DtmfDetector::process(std::span<uint8_t> ulawFrame) {
    beginFrame();
    for (std::size_t at = 0; at < ulawFrame.size(); at += kStagedFrameMax) {
        stageSamples(ulawFrame.subspan(at, std::min(kStagedFrameMax, ulawFrame.size() - at)), at);
        for (int i = 0; i < stagedCount_; ++i) {
            StagedHalf& half = staged_[static_cast<std::size_t>(i)];
            if (!gateHalf(half))
                analyseHalf(half);
        }
        finishStaged(ulawFrame.size());
    }
    writeBackFrame(ulawFrame);
    return reported_;
}

void DtmfDetector::stage(std::span<const uint8_t> ulawFrame) {
    beginFrame();
    stageSamples(ulawFrame.first(std::min(kStagedFrameMax, ulawFrame.size())), 0);
}

char DtmfDetector::finish(std::span<uint8_t> ulawFrame) {
    finishStaged(ulawFrame.size());
    writeBackFrame(ulawFrame);
    return reported_;
}

bool DtmfDetector::gateHalf(StagedHalf& half) {
    const float whole = SumOfSquares(half.samples.data(), kPaddedHalf);
    if (whole >= kGate * kHalfSamples)
        return false;
    // The filters start again from rest after the quiet half.
    bands_.reset();
    lastLow_ = 0.0f;
    half.values = Half{};
    half.values.total = whole;
    return true;
}

// The bin values of a half block whose band split is done: samples hold
// the high band, low the low band.
void DtmfDetector::takeBins(StagedHalf& half, const float* low) {
    Half& values = half.values;
    values.low = SumOfSquares(low, kPaddedHalf);
    values.lowLagOne = LagOneSum(low, kHalfSamples, lastLow_);
    values.total = SumOfSquares(half.samples.data(), kPaddedHalf);
    GoertzelBank<8> bank{};
    bank.update(kCoeffs, half.samples.data(), kHalfSamples);
    for (int i = 0; i < 8; ++i) {
        values.re[i] = bank.real(kCoeffs, i);
        values.im[i] = bank.imag(kCoeffs, i);
        values.energy[i] = values.re[i] * values.re[i] + values.im[i] * values.im[i];
    }
}

// Filters a completed half block above the gate and takes its bin values.
void DtmfDetector::analyseHalf(StagedHalf& half) {
    alignas(16) HalfSamples low{};
    bands_.run(half.samples.data(), low.data(), kHalfSamples);
    takeBins(half, low.data());
}

void DtmfDetector::analyseAcross(std::span<DtmfDetector* const> detectors) {
    // Round r filters every detector's r-th staged half: a detector's second
    // half continues the filters where its first left them.
    for (int round = 0; round < kStagedHalvesMax; ++round) {
        DtmfDetector* lanes[kLanes];
        std::size_t count = 0;
        const auto runLanes = [&] {
            StagedHalf* halves[kLanes];
            for (std::size_t i = 0; i < count; ++i)
                halves[i] = &lanes[i]->staged_[static_cast<std::size_t>(round)];
            analyseLanes(lanes, halves, count);
            count = 0;
        };
        for (DtmfDetector* d : detectors) {
            if (d->stagedCount_ <= round || d->gateHalf(d->staged_[static_cast<std::size_t>(round)]))
                continue;
            lanes[count++] = d;
            if (count == kLanes)
                runLanes();
        }
        if (count > 0)
            runLanes();
    }
}

// takeBins for up to kLanes detectors at once, lane i detector i: the same
// operations on each lane as takeBins on its one detector, so the same values.
void DtmfDetector::analyseLanes(DtmfDetector* const* detectors, StagedHalf* const* halves,
                                std::size_t count) {
    using LaneRow = DtmfBandSplit::LaneRow;
    // Row k: sample k of every half (the padding too: zeros); unused lanes
    // zero. The filters write the rows of the half's samples.
    LaneRow x[kPaddedHalf], high[kPaddedHalf], low[kPaddedHalf];
    DtmfBandSplit* splits[kLanes] = {};
    for (std::size_t i = 0; i < kLanes; ++i) {
        const float* samples = i < count ? halves[i]->samples.data() : nullptr;
        if (samples)
            splits[i] = &detectors[i]->bands_;
        for (std::size_t k = 0; k < kPaddedHalf; ++k)
            x[k].lane[i] = samples ? samples[k] : 0.0f;
    }
    for (std::size_t k = kHalfSamples; k < kPaddedHalf; ++k)
        high[k] = low[k] = LaneRow{};
    DtmfBandSplit::runAcross(splits, count, x, high, low, kHalfSamples);

    Lanes lastLow{};
    for (std::size_t i = 0; i < count; ++i)
        lastLow[i] = detectors[i]->lastLow_;
    const Lanes lowEnergy = SumOfSquaresAcross(low);
    const Lanes lowLagOne = LagOneSumAcross(low, lastLow);
    const Lanes total = SumOfSquaresAcross(high);
    Lanes re[8], im[8];
    GoertzelAcross(high, re, im);
    for (std::size_t i = 0; i < count; ++i) {
        detectors[i]->lastLow_ = lastLow[i];
        Half& values = halves[i]->values;
        values.low = lowEnergy[i];
        values.lowLagOne = lowLagOne[i];
        values.total = total[i];
        for (int b = 0; b < 8; ++b) {
            values.re[b] = re[b][i];
            values.im[b] = im[b][i];
            values.energy[b] = values.re[b] * values.re[b] + values.im[b] * values.im[b];
        }
    }
}

void DtmfDetector::finishHalf(const Half& current) {

    if (havePrevious_) {
        bool heldPresent = false;
        float rowDeviation = 0.0f;
        float colDeviation = 0.0f;
        const char key = classify(previous_, current, heldPresent, rowDeviation, colDeviation);
        if (held_) {
            misses_ = heldPresent ? 0 : misses_ + 1;
            if (misses_ >= kReleaseBlocks) {
                held_ = 0;
                misses_ = 0;
            }
        }
        if (key && key != held_) {
            if (key != candidate_) {
                hits_ = 0;
                candidateHalves_ = 0;
                rowDeviationSum_ = colDeviationSum_ = 0.0f;
            }
            candidate_ = key;
            ++hits_;
            ++candidateHalves_;
            rowDeviationSum_ += rowDeviation;
            colDeviationSum_ += colDeviation;
            if (hits_ >= kConfirmBlocks) {
                const float limit = static_cast<float>(kFrequencyLimit) * hits_;
                if (std::fabs(rowDeviationSum_) <= limit && std::fabs(colDeviationSum_) <= limit &&
                    std::fabs(rowDeviationSum_) + std::fabs(colDeviationSum_) <=
                        kPairFrequencyLimit * hits_) {
                    held_ = key;
                    misses_ = 0;
                    reported_ = key;
                    // The candidate's first block began one half before
                    // its first half ended; one half more of margin.
                    reportedHalves_ = candidateHalves_ + 2;
                }
                candidate_ = 0;
                hits_ = 0;
            }
        } else if (hits_ > 0 && !gapTaken_ && !key) {
            // One block without the candidate does not end it: the onset
            // or end of a zone tone under a short key spoils a block or two.
            gapTaken_ = true;
            ++candidateHalves_;
        } else {
            candidate_ = 0;
            hits_ = 0;
        }
        if (key)
            gapTaken_ = false;
    }
    previous_ = current;
    havePrevious_ = true;
}

// Looks at the block made of halves a (older) and b. Returns the key that
// passes every check, or 0; sets heldPresent when the held key is still
// there by the relaxed checks.
char DtmfDetector::classify(const Half& a, const Half& b, bool& heldPresent, float& rowDeviation,
                            float& colDeviation) const {
    std::array<float, 8> block{};
    for (int i = 0; i < 8; ++i) {
        const float re = a.re[i] + kRotations[i].re * b.re[i] - kRotations[i].im * b.im[i];
        const float im = a.im[i] + kRotations[i].re * b.im[i] + kRotations[i].im * b.re[i];
        block[i] = re * re + im * im;
    }
    int row = 0;
    int col = 4;
    for (int i = 1; i < 4; ++i) {
        if (block[i] > block[row])
            row = i;
        if (block[i + 4] > block[col])
            col = i + 4;
    }
    const float rowRaw = block[row] * kBlockPowerScale;
    const float colRaw = block[col] * kBlockPowerScale;
    const float totalPower = (a.total + b.total) / kBlockSamples;
    // Power of the whole signal: the filtered one and the low band.
    const float wholePower = totalPower + (a.low + b.low) / kBlockSamples;
    const char key = kKeys[row * 4 + (col - 4)];

    if (held_ == key) {
        heldPresent = rowRaw >= kHeldThreshold && colRaw >= kHeldThreshold &&
                      rowRaw + colRaw >= kHeldShare * totalPower && rowRaw <= kNormalTwist * 2.0f * colRaw &&
                      colRaw <= kReverseTwist * 2.0f * rowRaw;
    }

    if (rowRaw < kThreshold * kMinGain || colRaw < kThreshold * kMinGain)
        return 0;
    for (int i = 0; i < 4; ++i) {
        if (i != row && block[i] * kRelativePeak > block[row])
            return 0;
        if (i + 4 != col && block[i + 4] * kRelativePeak > block[col])
            return 0;
    }
    const float toneA = a.energy[row] + a.energy[col];
    const float toneB = b.energy[row] + b.energy[col];
    if (toneA > kHalfBalance * toneB || toneB > kHalfBalance * toneA)
        return 0;
    const float rowDev = PhaseDeviation(a.re[row], a.im[row], b.re[row], b.im[row], row);
    const float colDev = PhaseDeviation(a.re[col], a.im[col], b.re[col], b.im[col], col);
    rowDeviation = DeviationHz(rowDev) / static_cast<float>(kFrequencies[row]);
    colDeviation = DeviationHz(colDev) / static_cast<float>(kFrequencies[col]);
    if (std::fabs(rowDeviation) > static_cast<float>(kBlockFrequencyLimit) ||
        std::fabs(colDeviation) > static_cast<float>(kBlockFrequencyLimit))
        return 0;
    // Tone powers corrected for the measured frequency deviation.
    const float rowPower = rowRaw / OffBinGain(rowDev);
    const float colPower = colRaw / OffBinGain(colDev);
    if (rowPower < kThreshold || colPower < kThreshold)
        return 0;
    if (rowPower > kNormalTwist * colPower || colPower > kReverseTwist * rowPower)
        return 0;
    if (rowPower + colPower < kToneShare * totalPower)
        return 0;
    // Short of the share of the whole signal: the rest may be a zone tone
    // (350-620 Hz) under the key. Then the key must carry nearly all of the
    // band above it, and the low band must be a zone tone's: its energy
    // centred at 300 Hz or above, where speech and music that put two
    // harmonics on a key's frequencies have their fundamental below.
    const bool underZoneTone = rowPower + colPower >= kFilteredShare * totalPower &&
                               a.lowLagOne + b.lowLagOne <= kZoneToneLagOne * (a.low + b.low);
    if (rowPower + colPower < kToneShare * wholePower && !underZoneTone)
        return 0;
    return key;
}

} // namespace lc::dsp
