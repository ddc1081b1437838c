// SPDX-License-Identifier: Apache-2.0
// IMA ADPCM (IMA/DVI 4-bit ADPCM, the "IMA ADPCM" wave format tag 0x11),
// mono blocks as they appear in RIFF/WAVE files.
//
// A block of B bytes (the fmt chunk's block align) holds a 4-byte header
// (predictor as int16 little-endian, step index 0..88, a zero byte) and
// B - 4 bytes of 4-bit codes, low nibble first, for the samples after the
// header's: (B - 4) * 2 + 1 samples in all. 256-byte blocks carry 505 samples.
//
// Pure functions and a small encoder value; no allocation, no locks, usable
// from any thread (each thread its own encoder).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace lc::dsp {

// Step sizes of the IMA ADPCM standard, indexed by the step index 0..88.
inline constexpr std::array<int16_t, 89> kImaStepTable = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Step-index adjustment by the low three bits of a code.
inline constexpr std::array<int8_t, 8> kImaIndexAdjust = {-1, -1, -1, -1, 2, 4, 6, 8};

inline constexpr int kImaMaxStepIndex = 88;
inline constexpr size_t kImaBlockHeaderBytes = 4;
inline constexpr size_t kImaDefaultBlockAlign = 256;      // bytes
inline constexpr size_t kImaDefaultSamplesPerBlock = 505; // samples

// Samples carried by one mono block of `blockAlign` bytes (blockAlign >= 4).
constexpr size_t ImaSamplesPerBlock(size_t blockAlign) {
    return (blockAlign - kImaBlockHeaderBytes) * 2 + 1;
}

// Coder state between samples: the predicted sample and the step index.
struct ImaState {
    int32_t predictor = 0; // -32768..32767
    int32_t stepIndex = 0; // 0..88
};

// Moves the state by one code whose difference magnitude is `diff`: the
// predictor kept within -32768..32767, the step index within 0..88.
inline void ImaApply(ImaState& s, uint8_t code, int32_t diff) {
    s.predictor += (code & 8) ? -diff : diff;
    if (s.predictor > 32767)
        s.predictor = 32767;
    if (s.predictor < -32768)
        s.predictor = -32768;
    s.stepIndex += kImaIndexAdjust[code & 7];
    if (s.stepIndex < 0)
        s.stepIndex = 0;
    if (s.stepIndex > kImaMaxStepIndex)
        s.stepIndex = kImaMaxStepIndex;
}

// Decodes one 4-bit code (bit 3 sign, bits 2..0 magnitude) and advances the state.
inline int16_t ImaDecodeNibble(ImaState& s, uint8_t code) {
    const int32_t step = kImaStepTable[static_cast<size_t>(s.stepIndex)];
    int32_t diff = step >> 3;
    if (code & 4)
        diff += step;
    if (code & 2)
        diff += step >> 1;
    if (code & 1)
        diff += step >> 2;
    ImaApply(s, code, diff);
    return static_cast<int16_t>(s.predictor);
}

// Encodes one sample into a 4-bit code and advances the state exactly as the
// decoder will (the difference rebuilt from the same parts of the step).
inline uint8_t ImaEncodeSample(ImaState& s, int16_t sample) {
    int32_t diff = static_cast<int32_t>(sample) - s.predictor;
    uint8_t code = 0;
    if (diff < 0) {
        code = 8;
        diff = -diff;
    }
    const int32_t step = kImaStepTable[static_cast<size_t>(s.stepIndex)];
    int32_t rebuilt = step >> 3;
    if (diff >= step) {
        code |= 4;
        diff -= step;
        rebuilt += step;
    }
    if (diff >= (step >> 1)) {
        code |= 2;
        diff -= step >> 1;
        rebuilt += step >> 1;
    }
    if (diff >= (step >> 2)) {
        code |= 1;
        rebuilt += step >> 2;
    }
    ImaApply(s, code, rebuilt);
    return code;
}

// Decodes one mono block. `block.size()` >= 4 is the block align; `out` must
// hold ImaSamplesPerBlock(block.size()) samples. A step index above 88 in the
// header is clamped to 88. Returns the number of samples written.
size_t ImaDecodeBlock(std::span<const uint8_t> block, std::span<int16_t> out);

// Encoder of one recording: the step index carries from block to block.
class ImaEncoder {
  public:
    void reset() { stepIndex_ = 0; }
    // Encodes ImaSamplesPerBlock(block.size()) samples of `samples` into one
    // mono block of `block.size()` (>= 4) bytes. The first sample becomes the
    // header's predictor.
    void encodeBlock(std::span<const int16_t> samples, std::span<uint8_t> block);
    int stepIndex() const { return stepIndex_; }

  private:
    int32_t stepIndex_ = 0; // 0..88
};

} // namespace lc::dsp
