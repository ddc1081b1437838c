// SPDX-License-Identifier: Apache-2.0
// rtp_io.cpp: reading and sending one call's RTP packets.
#include "rtp_io.h"

#include <algorithm>

namespace sipcard {

// Turns the received RTP of a call into keys or audio packets, and outgoing packets back into RTP.
// read_rtp sorts by payload type and copies the audio out of the mbuf; send_rtp builds each packet
// in a reused mbuf, where an event waiting in telev takes the place of the audio.
RtpReceived read_rtp(const rtp_header& hdr, mbuf* mb, telev* events, int telev_pt, uint32_t call,
                     MediaPacket& audio) {
    RtpReceived got;
    if (telev_pt >= 0 && hdr.pt == telev_pt) {
        int event = 0;
        bool end = false;
        // The end of an event is passed over, so a key counts once, at its start.
        if (events != nullptr && telev_recv(events, mb, &event, &end) == 0 && !end) {
            const int key = telev_code2digit(event);
            if (key > 0)
                got = {RtpReceived::Kind::Key, static_cast<char>(key)};
        }
        return got;
    }
    if (hdr.pt != kPtPcmu && hdr.pt != kPtPcma && hdr.pt != kPtComfortNoise)
        return got;
    audio.call = call;
    audio.ssrc = hdr.ssrc;
    audio.timestamp = hdr.ts;
    audio.seq = hdr.seq;
    audio.pt = hdr.pt;
    audio.marker = hdr.m;
    audio.length = static_cast<uint16_t>(std::min(mbuf_get_left(mb), kMaxPayload));
    std::copy_n(mbuf_buf(mb), audio.length, audio.payload.begin());
    got.kind = RtpReceived::Kind::Audio;
    return got;
}

void send_rtp(RtpSender& sender, const MediaPacket& packet, mbuf* mb) {
    mbuf_rewind(mb);
    // rtp_send writes the header into the bytes before the position, so that room is left free.
    mbuf_set_end(mb, RTP_HEADER_SIZE);
    mbuf_set_pos(mb, RTP_HEADER_SIZE);
    bool marker = false;
    uint8_t pt = packet.pt;
    uint32_t timestamp = packet.timestamp;
    if (sender.events != nullptr && telev_poll(sender.events, &marker, mb) == 0) {
        // The marker comes with an event's first packet, whose timestamp the rest repeat: begun at
        // 16000, the event keeps 16000 while audio reaches 16160.
        if (marker)
            sender.event_timestamp = packet.timestamp;
        pt = static_cast<uint8_t>(sender.telev_pt);
        timestamp = sender.event_timestamp;
    } else {
        mbuf_write_mem(mb, packet.payload.data(), packet.length);
    }
    mbuf_set_pos(mb, RTP_HEADER_SIZE);
    rtp_send(sender.rtp, sender.remote, false, marker, pt, timestamp, mb);
}

} // namespace sipcard
