// SPDX-License-Identifier: Apache-2.0
// media_path.h: the audio of one SIP call at a port, stepped by the card's
// 10 ms clock: the received RTP stream through a jitter buffer toward the
// port, and what the port sends, in packets of the call's ptime, toward the
// network. A line (sip_line.h) and a telephone set (sip_set.h) each hold one.
//
// Threads: every method but the two rings runs with the card rack's lock held
// (audio pump, SIP thread). inbound() is pushed by the SIP thread and drained
// by the pump; outbound() the other way round: no lock on them.
#ifndef SIP_MEDIA_PATH_H
#define SIP_MEDIA_PATH_H

#include "card_port.h"
#include "jitter_buffer.h"
#include "media_packet.h"
#include "spsc_ring.h"

#include <optional>
#include <string>

namespace sipcard {

// The negotiated media of an answered call.
struct MediaSetup {
    uint8_t pt = kPtPcmu;
    int ptime_ms = 20;
    bool telephone_events = false; // keys the card dials go as RFC 4733 events
};

class MediaPath {
  public:
    static constexpr size_t kRingSlots = 16; // packets each way: 160 ms at 10 ms ptime

    // The call's media run from this frame on; its packets carry `call`.
    void start(const MediaSetup& media, uint32_t call);
    void stop();
    const std::optional<MediaSetup>& setup() const { return media_; }

    // Once per frame: the packets the SIP thread handed over go into the
    // jitter buffer (those of another call, or with no call running, are dropped).
    void take_packets();
    // While running: one frame of the far end mixed into to_port, and `from_port` sent.
    void play(sim::Frame& to_port);
    void send(const sim::Frame& from_port);

    // " codec=PCMU ptime=20" while running, then " sent=... played=... concealed=... late=...".
    std::string describe() const;

    SpscRing<MediaPacket, kRingSlots>& inbound() { return inbound_; }
    SpscRing<MediaPacket, kRingSlots>& outbound() { return outbound_; }

  private:
    uint32_t call_ = 0;
    std::optional<MediaSetup> media_; // while running
    JitterBuffer jitter_;
    MediaPacket out_; // the packet being filled
    uint32_t out_timestamp_ = 0;
    uint32_t packets_sent_ = 0; // toward the network, over every call (status)
    SpscRing<MediaPacket, kRingSlots> inbound_;
    SpscRing<MediaPacket, kRingSlots> outbound_;
};

} // namespace sipcard

#endif
