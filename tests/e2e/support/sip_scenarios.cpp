// SPDX-License-Identifier: Apache-2.0
// The sipp scenarios of the SIP end-to-end tests, put together from the
// requests and answers they share.
#include "sip_peer.h"

namespace e2e {

namespace {

// The bracketed words are sipp keywords, filled in for each message sent. [branch] differs from
// step to step, so a request with this Via opens a transaction of its own; a request that must
// join an earlier transaction takes [last_Via:] instead.
constexpr const char* kNewVia = "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]";

// A request of the test caller's dialog; `via`, `to_tag` and the body's
// type vary by request.
std::string Request(const std::string& method, int cseq, const std::string& body = "",
                    const std::string& via = kNewVia, const std::string& to_tag = "[peer_tag_param]",
                    const std::string& type = "application/sdp") {
    // Nothing answers an ACK, so no response would ever stop its retransmission. Other requests
    // are repeated, first after 500 ms, until a response arrives.
    const bool retransmit = method != "ACK";
    std::string out = std::string("  <send") + (retransmit ? " retrans=\"500\"" : "") + ">\n    <![CDATA[\n";
    out += "      " + method + " sip:[service]@[remote_ip]:[remote_port] SIP/2.0\n";
    out += "      " + via + "\n";
    // The tag is built from the process id and the call number, so it stays the same for every
    // request of one call and differs between calls running at once.
    out +=
        "      From: \"Test Caller\" <sip:5551234@[local_ip]:[local_port]>;tag=[pid]SIPpTag00[call_number]\n";
    // The default [peer_tag_param] becomes the tag the far end chose in its answer. Requests sent
    // before there is such a tag must pass an empty to_tag.
    out += "      To: <sip:[service]@[remote_ip]:[remote_port]>" + to_tag + "\n";
    out += "      Call-ID: [call_id]\n";
    out += "      CSeq: " + std::to_string(cseq) + " " + method + "\n";
    out += "      Contact: sip:5551234@[local_ip]:[local_port]\n";
    out += "      Max-Forwards: 70\n";
    // The blank line ends the headers, so a body can only follow it. sipp works out [len] itself,
    // which leaves callers free to change the body without counting bytes.
    out += body.empty() ? "      Content-Length: 0\n\n"
                        : "      Content-Type: " + type + "\n      Content-Length: [len]\n\n" + body;
    return out + "\n    ]]>\n  </send>\n";
}

// The session lines come first and `media` last, since an m= section must follow t=. The CSeq
// number 1 used here is the one that AckOfRefusal and the CANCEL have to repeat.
std::string Invite(const std::string& media) {
    return Request("INVITE", 1,
                   "      v=0\n"
                   "      o=user1 53655765 2353687637 IN IP[local_ip_type] [local_ip]\n"
                   "      s=-\n"
                   "      c=IN IP[media_ip_type] [media_ip]\n"
                   "      t=0 0\n" +
                       media,
                   kNewVia, "");
}

// Payload type 101 is a dynamic number and means telephone-event only through its rtpmap line. At
// 8000 samples a second, a ptime of 20 ms makes 160 samples a packet.
const char* const kG711Media = "      m=audio [media_port] RTP/AVP 0 101\n"
                               "      a=rtpmap:0 PCMU/8000\n"
                               "      a=rtpmap:101 telephone-event/8000\n"
                               "      a=fmtp:101 0-15\n"
                               "      a=ptime:20\n";

// The ACK of a final answer other than 2xx belongs to the INVITE's transaction.
std::string AckOfRefusal() {
    // [last_Via:] copies the Via of the refusal just received, which carries the INVITE's branch.
    // With a fresh branch the far end could not match this ACK to the INVITE and would go on
    // repeating its refusal.
    return Request("ACK", 1, "", "[last_Via:]");
}

std::string Scenario(const std::string& name, const std::string& steps) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"" + name + "\">\n" + steps +
           "</scenario>\n";
}

// -1 loops the file without end and 0 is the payload type, PCMU. The stream plays beside the
// scenario, so the next step follows at once.
const char* const kPlaySpeech = "  <nop><action><exec rtp_stream=\"[speech],-1,0\"/></action></nop>\n";
// An optional step may be skipped, but a mandatory recv has to come after it to take the answer
// that does arrive.
const char* const kTrying = "  <recv response=\"100\" optional=\"true\"/>\n";

} // namespace

// Two paths share this scenario. A 486 jumps to "busy" and is acknowledged there; an answered call
// runs through to its BYE, whose 200 jumps to "end". Without that jump the answered call would
// fall into the ACK meant for a refusal. The bare pause lasts the hold time given on sipp's
// command line.
std::string CallScenario() {
    return Scenario("call", Invite(kG711Media) + kTrying +
                                "  <recv response=\"180\" optional=\"true\"/>\n"
                                "  <recv response=\"486\" optional=\"true\" next=\"busy\"/>\n"
                                "  <recv response=\"200\" rtd=\"true\"/>\n" +
                                Request("ACK", 1) + kPlaySpeech + "  <pause/>\n" + Request("BYE", 2) +
                                "  <recv response=\"200\" next=\"end\"/>\n"
                                "  <label id=\"busy\"/>\n" +
                                AckOfRefusal() + "  <label id=\"end\"/>\n");
}

// Playing the pcap does not hold up the scenario, so the pause after it is what separates key 3
// from key 9. The CSeq numbers rise within the dialog: ACK 1 with its INVITE, INFO 2, BYE 3.
std::string VoiceMailScenario() {
    const std::string pause = "  <pause milliseconds=\"1500\"/>\n";
    return Scenario("voicemail",
                    Invite(kG711Media) + kTrying +
                        "  <recv response=\"180\" optional=\"true\"/>\n"
                        "  <recv response=\"200\"/>\n" +
                        Request("ACK", 1) + pause +
                        "  <nop><action><exec play_pcap_audio=\"[key3]\"/></action></nop>\n" + pause +
                        Request("INFO", 2, "      Signal=9\n      Duration=160\n", kNewVia,
                                "[peer_tag_param]", "application/dtmf-relay") +
                        "  <recv response=\"200\"/>\n  <pause milliseconds=\"500\"/>\n" + kPlaySpeech +
                        "  <pause/>\n" + Request("BYE", 3) + "  <recv response=\"200\"/>\n");
}

// A 200 jumps past the 503 step, and a 503 is taken by the mandatory recv, so either answer ends
// the call as a success. A test tells them apart by the message counts.
std::string OptionsScenario() {
    return Scenario("options", Request("OPTIONS", 1, "", kNewVia, "") +
                                   "  <recv response=\"200\" optional=\"true\" next=\"end\"/>\n"
                                   "  <recv response=\"503\"/>\n"
                                   "  <label id=\"end\"/>\n");
}

// With only payload type 18 on offer, the 488 is mandatory: a 200 would be an unexpected message
// and fail the call.
std::string G729Scenario() {
    return Scenario("g729", Invite("      m=audio [media_port] RTP/AVP 18\n      a=rtpmap:18 G729/8000\n") +
                                kTrying + "  <recv response=\"488\"/>\n" + AckOfRefusal());
}

// The 180 is mandatory because a CANCEL may only follow a provisional response. To match the
// INVITE, the CANCEL repeats its Via branch (copied from the 180), its CSeq number 1 and its To
// without a tag. The 200 answers the CANCEL; the 487 then ends the INVITE.
std::string CancelScenario() {
    return Scenario("cancel", Invite(kG711Media) + kTrying + "  <recv response=\"180\"/>\n" +
                                  Request("CANCEL", 1, "", "[last_Via:]", "") +
                                  "  <recv response=\"200\"/>\n"
                                  "  <recv response=\"487\"/>\n" +
                                  AckOfRefusal());
}

// Here the far end hangs up, so sipp answers instead of asking: the 200 copies the BYE's own
// headers, which ties it to that transaction. Speech keeps playing during the wait, and no BYE
// within 30 s fails the call.
std::string HeldScenario() {
    return Scenario("held", Invite(kG711Media) + kTrying +
                                "  <recv response=\"180\" optional=\"true\"/>\n"
                                "  <recv response=\"200\"/>\n" +
                                Request("ACK", 1) + kPlaySpeech +
                                "  <recv request=\"BYE\" timeout=\"30000\"/>\n"
                                "  <send>\n    <![CDATA[\n"
                                "      SIP/2.0 200 OK\n"
                                "      [last_Via:]\n      [last_From:]\n      [last_To:]\n"
                                "      [last_Call-ID:]\n      [last_CSeq:]\n"
                                "      Content-Length: 0\n\n    ]]>\n  </send>\n");
}

} // namespace e2e
