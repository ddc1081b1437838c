// SPDX-License-Identifier: Apache-2.0
// rtp_io.h: one call's RTP on libre's socket, as lines and sets share it: a
// received packet read as audio for the port or as a key (RFC 4733), and a
// packet the port filled sent as audio or, while a key goes out, as its
// telephone-event.
//
// Threads: the SIP thread (libre's).
#ifndef SIP_RTP_IO_H
#define SIP_RTP_IO_H

#include "media_packet.h"
#include "re_ref.h"

namespace sipcard {

struct RtpReceived {
    enum class Kind { Nothing, Audio, Key } kind = Kind::Nothing;
    char key = 0;
};

// What one received packet of call `call` holds; the audio goes to `audio`.
// telev: the call's telephone-events (null when not negotiated) under telev_pt.
RtpReceived read_rtp(const rtp_header& hdr, mbuf* mb, telev* events, int telev_pt, uint32_t call,
                     MediaPacket& audio);

// The sending side of one call.
struct RtpSender {
    struct rtp_sock* rtp = nullptr;
    const sa* remote = nullptr;
    telev* events = nullptr; // null when telephone-events were not negotiated
    int telev_pt = -1;
    uint32_t event_timestamp = 0; // the timestamp of the event going out
};

// Sends one packet the port filled; `scratch` is reused for every packet.
void send_rtp(RtpSender& sender, const MediaPacket& packet, mbuf* scratch);

// Sends every packet of call `call` the port has waiting in `ring` (those of
// an earlier call are dropped).
template <class Ring> void send_waiting(RtpSender& sender, Ring& ring, uint32_t call, mbuf* scratch) {
    MediaPacket packet;
    while (ring.pop(packet))
        if (packet.call == call)
            send_rtp(sender, packet, scratch);
}

} // namespace sipcard

#endif
