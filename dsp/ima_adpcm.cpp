// SPDX-License-Identifier: Apache-2.0
// IMA ADPCM block coding (see ima_adpcm.h).
#include "ima_adpcm.h"

namespace lc::dsp {

// Turns one mono block into samples and back, both directions moving an ImaState by the same
// update so that encoder and decoder stay in step. The header restarts the predictor, so a block
// decodes without the ones before it; the encoder carries just its step index onward.
size_t ImaDecodeBlock(std::span<const uint8_t> block, std::span<int16_t> out) {
    if (block.size() < kImaBlockHeaderBytes)
        return 0;
    // Must follow the size check: the unsigned subtraction inside would wrap below 4 bytes.
    const size_t count = ImaSamplesPerBlock(block.size());
    if (out.size() < count)
        return 0;
    ImaState s;
    s.predictor = static_cast<int16_t>(static_cast<uint16_t>(block[0] | (block[1] << 8)));
    s.stepIndex = block[2] > kImaMaxStepIndex ? kImaMaxStepIndex : block[2];
    out[0] = static_cast<int16_t>(s.predictor);
    size_t n = 1;
    for (size_t i = kImaBlockHeaderBytes; i < block.size(); ++i) {
        out[n++] = ImaDecodeNibble(s, block[i] & 0x0F);
        out[n++] = ImaDecodeNibble(s, block[i] >> 4);
    }
    return count;
}

void ImaEncoder::encodeBlock(std::span<const int16_t> samples, std::span<uint8_t> block) {
    if (block.size() < kImaBlockHeaderBytes || samples.size() < ImaSamplesPerBlock(block.size()))
        return;
    ImaState s;
    s.predictor = samples[0];
    s.stepIndex = stepIndex_;
    const auto first = static_cast<uint16_t>(samples[0]);
    block[0] = static_cast<uint8_t>(first & 0xFF);
    block[1] = static_cast<uint8_t>(first >> 8);
    block[2] = static_cast<uint8_t>(s.stepIndex);
    block[3] = 0;
    size_t n = 1;
    for (size_t i = kImaBlockHeaderBytes; i < block.size(); ++i) {
        const uint8_t lo = ImaEncodeSample(s, samples[n++]);
        const uint8_t hi = ImaEncodeSample(s, samples[n++]);
        block[i] = static_cast<uint8_t>(lo | (hi << 4));
    }
    // The next block starts from this index and stores it in its header; the early return leaves
    // it unchanged.
    stepIndex_ = s.stepIndex;
}

} // namespace lc::dsp
