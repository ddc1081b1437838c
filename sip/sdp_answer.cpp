// SPDX-License-Identifier: Apache-2.0
// sdp_answer.cpp: choosing the codec and encoding the answer with libre.
#include "sdp_answer.h"

#include "media_packet.h"
#include "re_ref.h"

namespace sipcard {

namespace {

// Answers an SDP offer by decoding it twice with libre. answer_offer first reads it into a session
// with both G.711 formats, and choose picks the codec and the telephone-event type from the remote
// formats. A second session holding just those is then encoded as the answer, and the caller's
// address, port and ptime are read from it. A failure at any step returns a MediaAnswer whose
// accepted is still false.
struct OfferChoice {
    int pt = -1;
    int telev_pt = -1;
};

// Decodes the offer into a session holding `codecs` and telephone-event
// (under its offered type); null when the offer does not parse.
ReRef<sdp_session> session_for(std::string_view offer, const sa& local, uint16_t port,
                               std::initializer_list<int> codecs, int telev_pt, sdp_media** media) {
    ReRef<sdp_session> session;
    if (sdp_session_alloc(session.out(), &local) != 0 ||
        sdp_media_add(media, session.get(), sdp_media_audio, port, sdp_proto_rtpavp) != 0)
        return {};
    for (int pt : codecs) {
        const char* id = pt == kPtPcma ? "8" : "0";
        sdp_format_add(nullptr, *media, false, id, pt == kPtPcma ? "PCMA" : "PCMU", 8000, 1, nullptr, nullptr,
                       nullptr, false, nullptr);
    }
    if (telev_pt >= 0) {
        char id[8];
        re_snprintf(id, sizeof id, "%d", telev_pt);
        sdp_format_add(nullptr, *media, false, id, telev_rtpfmt, 8000, 1, nullptr, nullptr, nullptr, false,
                       "0-15");
    }
    ReRef<mbuf> body(mbuf_alloc(offer.size() + 1));
    if (!body ||
        mbuf_write_mem(body.get(), reinterpret_cast<const uint8_t*>(offer.data()), offer.size()) != 0)
        return {};
    // Writing left the position at the end; sdp_decode reads from the position on.
    mbuf_set_pos(body.get(), 0);
    if (sdp_decode(session.get(), body.get(), true) != 0)
        return {};
    return session;
}

OfferChoice choose(sdp_media* media) {
    OfferChoice choice;
    // The remote formats keep the order of the offer, so "8 0 101" with 101 as telephone-event
    // gives pt 8 and telev_pt 101.
    for (le* e = list_head(sdp_media_format_lst(media, false)); e != nullptr; e = e->next) {
        const auto* f = static_cast<const sdp_format*>(e->data);
        if (choice.pt < 0 && (f->pt == kPtPcmu || f->pt == kPtPcma))
            choice.pt = f->pt;
        // An event format at another clock rate, such as 48000, or outside 96 to 127 is passed
        // over; with no match telev_pt stays -1.
        if (choice.telev_pt < 0 && f->name != nullptr && str_casecmp(f->name, telev_rtpfmt) == 0 &&
            f->srate == 8000 && f->pt >= 96 && f->pt <= 127)
            choice.telev_pt = f->pt;
    }
    return choice;
}

} // namespace

MediaAnswer answer_offer(std::string_view offer, std::string_view local_ip, uint16_t local_port) {
    MediaAnswer answer;
    sa local{};
    if (sa_set_str(&local, std::string(local_ip).c_str(), 0) != 0)
        return answer;
    // This points into the session made last, which owns the media line, so that session has to be
    // held as long as media is used.
    sdp_media* media = nullptr;
    // First pass: what the offer holds; second: a session of the chosen formats only.
    const ReRef<sdp_session> probe = session_for(offer, local, local_port, {kPtPcmu, kPtPcma}, -1, &media);
    if (!probe)
        return answer;
    OfferChoice choice = choose(media);
    // Port 0 in an offer means the stream is not wanted, so there is nothing to answer.
    if (choice.pt < 0 || sdp_media_rport(media) == 0)
        return answer;
    const ReRef<sdp_session> session =
        session_for(offer, local, local_port, {choice.pt}, choice.telev_pt, &media);
    if (!session)
        return answer;
    choice = choose(media);
    const char* ptime = sdp_media_rattr(media, sdp_attr_ptime);
    const int offered_ptime = ptime != nullptr ? atoi(ptime) : 20;
    answer.ptime_ms = offered_ptime == 10 || offered_ptime == 30 ? offered_ptime : 20;
    sdp_media_set_lattr(media, true, sdp_attr_ptime, "%d", answer.ptime_ms);
    ReRef<mbuf> encoded;
    if (sdp_encode(encoded.out(), session.get(), false) != 0)
        return answer;
    answer.sdp.assign(reinterpret_cast<const char*>(mbuf_buf(encoded.get())), mbuf_get_left(encoded.get()));
    char ip[64] = {};
    sa_ntop(sdp_media_raddr(media), ip, sizeof ip);
    answer.remote_ip = ip;
    answer.remote_port = sdp_media_rport(media);
    answer.pt = static_cast<uint8_t>(choice.pt);
    answer.telev_pt = choice.telev_pt;
    answer.accepted = true;
    return answer;
}

} // namespace sipcard
