// SPDX-License-Identifier: Apache-2.0
// sdp_answer.h: the answer to an SDP offer (RFC 3264), made with libre's SDP:
// one G.711 codec, the first PCMU or PCMA of the offer (the offerer's
// preference), telephone-events (RFC 4733) under the offer's payload type
// when offered, and the offer's ptime when it is 10, 20 or 30 ms (else 20).
// An offer without PCMU and PCMA is refused (488 Not Acceptable Here).
#ifndef SIP_SDP_ANSWER_H
#define SIP_SDP_ANSWER_H

#include <cstdint>
#include <string>
#include <string_view>

namespace sipcard {

struct MediaAnswer {
    bool accepted = false;
    uint8_t pt = 0;    // kPtPcmu or kPtPcma
    int telev_pt = -1; // telephone-event payload type; -1 not offered
    int ptime_ms = 20;
    std::string remote_ip; // where the caller wants its RTP
    uint16_t remote_port = 0;
    std::string sdp; // the answer's text
};

// local_ip / local_port: the RTP socket the answer names.
MediaAnswer answer_offer(std::string_view offer, std::string_view local_ip, uint16_t local_port);

} // namespace sipcard

#endif
