// SPDX-License-Identifier: Apache-2.0
// media_packet.h: one RTP payload as it crosses between the SIP thread and the
// card's audio pump, with the header fields the jitter buffer orders it by.
#ifndef SIP_MEDIA_PACKET_H
#define SIP_MEDIA_PACKET_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace sipcard {

// RTP payload types of the audio this card speaks (RFC 3551).
inline constexpr uint8_t kPtPcmu = 0;
inline constexpr uint8_t kPtPcma = 8;
inline constexpr uint8_t kPtComfortNoise = 13;

inline constexpr size_t kMaxPayload = 240; // 30 ms of G.711, the longest ptime taken

struct MediaPacket {
    uint32_t call = 0; // the call it belongs to: packets of an earlier call are dropped
    uint32_t ssrc = 0;
    uint32_t timestamp = 0; // 8 kHz samples
    uint16_t seq = 0;
    uint8_t pt = 0;
    bool marker = false;
    uint16_t length = 0; // payload bytes
    std::array<uint8_t, kMaxPayload> payload{};
};

} // namespace sipcard

#endif
