// DTMF detector: Goertzel filters over 102-sample blocks evaluated every
// half block, with frequency, twist, level, energy-share and duration checks.
#include "dtmf_detector.h"

#include <algorithm>
#include <cmath>

#include "g711.h"

namespace lc::dsp {

namespace {

constexpr double kSampleRate = 8000.0;
constexpr std::array<double, 8> kFrequencies = {697.0, 770.0, 852.0, 941.0, 1209.0, 1336.0, 1477.0, 1633.0};
constexpr char kKeys[] = "123A456B789C*0#D";

constexpr std::array<GoertzelCoeffs, 8> MakeCoeffs() {
    std::array<GoertzelCoeffs, 8> c{};
    for (int i = 0; i < 8; ++i)
        c[i] = MakeGoertzelCoeffs(kFrequencies[i], kSampleRate);
    return c;
}
constexpr std::array<GoertzelCoeffs, 8> kCoeffs = MakeCoeffs();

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
constexpr float kHalfBalance = 4.0f;        // 6 dB between the halves
constexpr float kHeldShare = 0.3f;          // relaxed share while a key is held
constexpr float kHeldThreshold = kThreshold * 0.25f;

// Tone power of a block bin energy |y|^2: 2|y|^2 / N^2 for a tone on the bin.
constexpr float kBlockPowerScale = 2.0f / (DtmfDetector::kBlockSamples * DtmfDetector::kBlockSamples);
// Correction of a block bin energy for a tone off the bin is at most 1/kMinGain.
constexpr float kMinGain = 0.3f;

// Phase advance over one half beyond the nominal w*51, wrapped to (-pi, pi]:
// the tone's deviation from the bin frequency in radians per sample x 51.
float PhaseDeviation(const DtmfDetector::Half &a, const DtmfDetector::Half &b, int bin) {
    // arg(y_b conj(y_a)) is the tone's phase advance over one half.
    const float re = b.re[bin] * a.re[bin] + b.im[bin] * a.im[bin];
    const float im = b.im[bin] * a.re[bin] - b.re[bin] * a.im[bin];
    const double nominal = 2.0 * kPi * kFrequencies[bin] * DtmfDetector::kHalfSamples / kSampleRate;
    return static_cast<float>(std::remainder(std::atan2(im, re) - nominal, 2.0 * kPi));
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
    for (auto &f : filters_)
        f.reset();
    halfTotal_ = 0.0f;
    halfCount_ = 0;
    previous_ = Half{};
    havePrevious_ = false;
    held_ = 0;
    misses_ = 0;
    candidate_ = 0;
    hits_ = 0;
    reported_ = 0;
}

char DtmfDetector::process(std::span<uint8_t> ulawFrame) {
    reported_ = 0;
    bool mute = held_ != 0;
    for (uint8_t code : ulawFrame) {
        addSample(static_cast<float>(UlawToLinear(code)));
        mute = mute || held_ != 0;
    }
    if (writeBack_) {
        for (uint8_t &code : ulawFrame)
            code = mute ? uint8_t{0xFF} : LinearToUlaw(UlawToLinear(code));
    }
    return reported_;
}

void DtmfDetector::addSample(float x) {
    for (int i = 0; i < 8; ++i)
        filters_[i].update(kCoeffs[i], x);
    halfTotal_ += x * x;
    if (++halfCount_ == kHalfSamples)
        finishHalf();
}

void DtmfDetector::finishHalf() {
    Half current;
    for (int i = 0; i < 8; ++i) {
        current.re[i] = filters_[i].real(kCoeffs[i]);
        current.im[i] = filters_[i].imag(kCoeffs[i]);
        current.energy[i] = current.re[i] * current.re[i] + current.im[i] * current.im[i];
        filters_[i].reset();
    }
    current.total = halfTotal_;
    halfTotal_ = 0.0f;
    halfCount_ = 0;

    if (havePrevious_) {
        bool heldPresent = false;
        const char key = classify(previous_, current, heldPresent);
        if (held_) {
            misses_ = heldPresent ? 0 : misses_ + 1;
            if (misses_ >= kReleaseBlocks) {
                held_ = 0;
                misses_ = 0;
            }
        }
        if (key && key != held_) {
            hits_ = (key == candidate_) ? hits_ + 1 : 1;
            candidate_ = key;
            if (hits_ >= kConfirmBlocks) {
                held_ = key;
                misses_ = 0;
                reported_ = key;
                candidate_ = 0;
                hits_ = 0;
            }
        } else {
            candidate_ = 0;
            hits_ = 0;
        }
    }
    previous_ = current;
    havePrevious_ = true;
}

// Looks at the block made of halves a (older) and b. Returns the key that
// passes every check, or 0; sets heldPresent when the held key is still
// there by the relaxed checks.
char DtmfDetector::classify(const Half &a, const Half &b, bool &heldPresent) const {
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
    const float rowDev = PhaseDeviation(a, b, row);
    const float colDev = PhaseDeviation(a, b, col);
    if (std::fabs(DeviationHz(rowDev)) > static_cast<float>(kFrequencyLimit * kFrequencies[row]))
        return 0;
    if (std::fabs(DeviationHz(colDev)) > static_cast<float>(kFrequencyLimit * kFrequencies[col]))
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
    return key;
}

} // namespace lc::dsp
