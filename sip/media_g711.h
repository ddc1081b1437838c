// SPDX-License-Identifier: Apache-2.0
// media_g711.h: G.711 toward and from the network (librem's tables), by payload type.
#ifndef SIP_MEDIA_G711_H
#define SIP_MEDIA_G711_H

#include "media_packet.h"

#include <cstdint>

namespace sipcard {

int16_t g711_decode(uint8_t pt, uint8_t code); // pt kPtPcmu or kPtPcma
uint8_t g711_encode(uint8_t pt, int16_t sample);

} // namespace sipcard

#endif
