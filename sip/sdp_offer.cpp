// SPDX-License-Identifier: Apache-2.0
// sdp_offer.cpp: encoding the offer of a call out with libre.
#include "sdp_offer.h"

#include "media_packet.h"
#include "re_ref.h"

namespace sipcard {

// Writes the SDP offer of a call out: a session at local_ip with one audio line on local_port, its
// formats and ptime, encoded by libre and copied into the returned string. When a checked libre
// call fails, the result is empty, not a partial offer.
std::string make_offer(std::string_view local_ip, uint16_t local_port) {
    sa local{};
    if (sa_set_str(&local, std::string(local_ip).c_str(), 0) != 0)
        return {};
    ReRef<sdp_session> session;
    sdp_media* media = nullptr;
    if (sdp_session_alloc(session.out(), &local) != 0 ||
        sdp_media_add(&media, session.get(), sdp_media_audio, local_port, sdp_proto_rtpavp) != 0)
        return {};
    const std::string telev = std::to_string(kOfferedTelephoneEvent);
    // The order of these calls is the order of preference in the offer: 0, 8, then 101.
    if (sdp_format_add(nullptr, media, false, "0", "PCMU", 8000, 1, nullptr, nullptr, nullptr, false,
                       nullptr) != 0 ||
        sdp_format_add(nullptr, media, false, "8", "PCMA", 8000, 1, nullptr, nullptr, nullptr, false,
                       nullptr) != 0 ||
        sdp_format_add(nullptr, media, false, telev.c_str(), telev_rtpfmt, 8000, 1, nullptr, nullptr, nullptr,
                       false, "0-15") != 0 ||
        sdp_media_set_lattr(media, true, sdp_attr_ptime, "%d", 20) != 0)
        return {};
    ReRef<mbuf> encoded;
    // No remote description was decoded into this session, so it is encoded as an offer.
    if (sdp_encode(encoded.out(), session.get(), true) != 0)
        return {};
    return {reinterpret_cast<const char*>(mbuf_buf(encoded.get())), mbuf_get_left(encoded.get())};
}

} // namespace sipcard
