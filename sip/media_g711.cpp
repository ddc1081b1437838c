// SPDX-License-Identifier: Apache-2.0
// g711.cpp: librem's G.711 by payload type.
#include "media_g711.h"

#include <cstddef>
#include <cstdint>
#include <rem_g711.h>

namespace sipcard {

int16_t g711_decode(uint8_t pt, uint8_t code) {
    return pt == kPtPcma ? g711_alaw2pcm(code) : g711_ulaw2pcm(code);
}

uint8_t g711_encode(uint8_t pt, int16_t sample) {
    return pt == kPtPcma ? g711_pcm2alaw(sample) : g711_pcm2ulaw(sample);
}

} // namespace sipcard
