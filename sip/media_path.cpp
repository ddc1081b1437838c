// SPDX-License-Identifier: Apache-2.0
// media_path.cpp: one call's audio between card frames and RTP packets.
#include "media_path.h"

#include "media_g711.h"

#include <algorithm>

namespace sipcard {

// Carries one call's audio both ways, a frame at a time. Received packets go from the inbound ring
// through the jitter buffer and are mixed into the port's frame; frames from the port are encoded
// into one pending packet, which goes to the outbound ring once it holds a full ptime. The
// optional setup doubles as the running flag, and send() dereferences it, so it may run only
// between start() and stop().
void MediaPath::start(const MediaSetup& media, uint32_t call) {
    call_ = call;
    media_ = media;
    jitter_.reset();
    out_ = MediaPacket{};
    out_timestamp_ = call * 7919u; // any start will do (RFC 3550 wants it unpredictable, not secret)
}

void MediaPath::stop() {
    media_.reset();
}

void MediaPath::take_packets() {
    MediaPacket packet;
    // Drained even with no call running, so stale packets do not fill the ring.
    while (inbound_.pop(packet))
        if (media_ && packet.call == call_)
            jitter_.put(packet);
}

void MediaPath::play(sim::Frame& to_port) {
    sim::Frame heard;
    jitter_.get(heard);
    for (size_t k = 0; k < sim::kFrameSamples; ++k)
        to_port[k] = static_cast<int16_t>(std::clamp(to_port[k] + heard[k], -32768, 32767));
}

void MediaPath::send(const sim::Frame& from_port) {
    const size_t at = out_.length;
    for (size_t k = 0; k < sim::kFrameSamples; ++k)
        out_.payload[at + k] = g711_encode(media_->pt, from_port[k]);
    out_.length = static_cast<uint16_t>(at + sim::kFrameSamples);
    // At 20 ms a packet needs 160 bytes: the first 80-sample frame returns here, the second sends.
    if (out_.length < media_->ptime_ms * 8)
        return;
    out_.call = call_;
    out_.pt = media_->pt;
    out_.timestamp = out_timestamp_;
    if (outbound_.push(out_)) // full: the SIP thread is behind, the packet is dropped
        ++packets_sent_;
    // Advances even when the push failed, so the far end sees a gap and later audio keeps its
    // place in time.
    out_timestamp_ += out_.length;
    out_.length = 0;
}

std::string MediaPath::describe() const {
    std::string out;
    if (media_)
        out += std::string(" codec=") + (media_->pt == kPtPcma ? "PCMA" : "PCMU") +
               " ptime=" + std::to_string(media_->ptime_ms);
    const JitterBuffer::Stats& s = jitter_.stats();
    out += " sent=" + std::to_string(packets_sent_) + " played=" + std::to_string(s.played) +
           " concealed=" + std::to_string(s.concealed) + " late=" + std::to_string(s.late);
    return out;
}

} // namespace sipcard
