// SPDX-License-Identifier: Apache-2.0
// sdp_offer.h: the SDP offer (RFC 3264) of a call this card places, made with
// libre's SDP: PCMU, then PCMA, telephone-events (RFC 4733) as payload type
// 101, ptime 20. The answer is read with answer_offer() (sdp_answer.h),
// which picks the codec the answer kept and where its RTP goes.
#ifndef SIP_SDP_OFFER_H
#define SIP_SDP_OFFER_H

#include <cstdint>
#include <string>
#include <string_view>

namespace sipcard {

inline constexpr int kOfferedTelevPt = 101;

// The offer's text for the RTP socket at local_ip:local_port; empty when
// local_ip is not an address.
std::string make_offer(std::string_view local_ip, uint16_t local_port);

} // namespace sipcard

#endif
