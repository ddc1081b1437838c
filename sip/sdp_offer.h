// SPDX-License-Identifier: Apache-2.0
// sdp_offer.h: the SDP offer (RFC 3264) of a call linecard-sip places, made
// with libre's SDP: PCMU, then PCMA, telephone-events (RFC 4733) under
// payload type 101, ptime 20. The far end's answer is read with
// answer_offer() (sdp_answer.h), which takes the codec, events, ptime and
// address from it as from an offer.
#ifndef SIP_SDP_OFFER_H
#define SIP_SDP_OFFER_H

#include <cstdint>
#include <string>
#include <string_view>

namespace sipcard {

inline constexpr int kOfferedTelephoneEvent = 101;

// local_ip / local_port: the RTP socket the offer names; empty on failure.
std::string make_offer(std::string_view local_ip, uint16_t local_port);

} // namespace sipcard

#endif
