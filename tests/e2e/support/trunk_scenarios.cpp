// SPDX-License-Identifier: Apache-2.0
// The scenarios in which sipp plays the SIP trunk.
#include "trunk_scenarios.h"

#include <map>

namespace e2e {

namespace {

// An answer to the last request received, with extra header lines.
std::string Answer(const std::string& status, const std::string& headers = "") {
    // The [last_...] keywords copy headers from the message sipp received last, so this must
    // follow the recv it answers before anything else arrives. `headers` is pasted in as it is:
    // each line in it needs its own line end, or it would run into Content-Length.
    return "  <send>\n    <![CDATA[\n"
           "      SIP/2.0 " +
           status +
           "\n"
           "      [last_Via:]\n      [last_From:]\n      [last_To:];tag=[pid]trunk[call_number]\n"
           "      [last_Call-ID:]\n      [last_CSeq:]\n" +
           headers + "      Content-Length: 0\n\n    ]]>\n  </send>\n";
}

// `code` carries the reason phrase too ("401 Unauthorized"), `header` is the name without its
// colon. The realm must stay the one that ChallengedInvite looks for in a proxy's answer.
std::string Challenge(const std::string& code, const std::string& header) {
    return Answer(code, "      " + header +
                            ": Digest realm=\"trunk.test\", nonce=\"[pid]n[call_number]\", "
                            "algorithm=MD5\n");
}

// A failed check does not end the call here: the result only lands in `good`, and the scenario has
// to branch on it with a nop.
std::string VerifyAuth(const std::string& what) {
    return std::string("  <recv request=\"") + what + "\">\n" +
           "    <action><verifyauth assign_to=\"good\" username=\"" + kTrunkAuthUser + "\" password=\"" +
           kTrunkPassword + "\"/></action>\n  </recv>\n";
}

// Offers PCMU as payload type 0 and telephone events as 101, in 20 ms packets (160 samples at 8000
// Hz).
const char* const kSdp = "      v=0\n"
                         "      o=trunk 1 1 IN IP[local_ip_type] [local_ip]\n"
                         "      s=-\n"
                         "      c=IN IP[media_ip_type] [media_ip]\n"
                         "      t=0 0\n"
                         "      m=audio [media_port] RTP/AVP 0 101\n"
                         "      a=rtpmap:0 PCMU/8000\n"
                         "      a=rtpmap:101 telephone-event/8000\n"
                         "      a=ptime:20\n";

// The stream's fields are file, loop count and payload type: -1 repeats the file without end, and
// 0 is the PCMU of kSdp. [speech] is no built-in keyword, so sipp has to be given its value when
// it is started.
const char* const kStream = "  <nop><action><exec rtp_stream=\"[speech],-1,0\"/></action></nop>\n";

// An answer to the INVITE with SDP and a contact; the speech streamed from
// it on when `stream` (one stream per call: sipp ends a call that starts another).
std::string AnswerWithMedia(const std::string& status, bool stream = true) {
    // sipp fills in [len] from the body after the blank line, so kSdp can change without a length
    // to adjust. The stream is a step of its own and therefore stands after the closing send tag.
    return "  <send>\n    <![CDATA[\n"
           "      SIP/2.0 " +
           status +
           "\n"
           "      [last_Via:]\n      [last_From:]\n      [last_To:];tag=[pid]trunk[call_number]\n"
           "      [last_Call-ID:]\n      [last_CSeq:]\n"
           "      Contact: <sip:trunk@[local_ip]:[local_port]>\n"
           "      Content-Type: application/sdp\n      Content-Length: [len]\n\n" +
           kSdp + "\n    ]]>\n  </send>\n" + (stream ? kStream : "");
}

// Both strings go into the XML unescaped, and `steps` must consist of whole elements.
std::string Scenario(const std::string& name, const std::string& steps) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"" + name + "\">\n" + steps +
           "</scenario>\n";
}

} // namespace

std::string PlainRegistrarScenario(const std::string& contact) {
    // The angle brackets are added here, so `contact` comes without them; they also keep expires a
    // parameter of the header and not of the URI.
    return Scenario("plainregistrar", "  <recv request=\"REGISTER\"/>\n" +
                                          Answer("200 OK", "      Contact: <" + contact + ">;expires=600\n"));
}

// The INVITE, challenged, then taken with the right credentials; wrong ones
// get 403. The INVITE's CSeq is kept for a 487 that follows a CANCEL. A
// proxy's challenge (407) is checked for the user and realm only: sipp
// verifies digests in Authorization alone.
std::string ChallengedInvite(bool proxy = false) {
    // The whole match goes to `whole` and the first group to `cseq`: "2 INVITE" leaves 2 in
    // `cseq`.
    const std::string cseq = "      <ereg regexp=\"([0-9]+) INVITE\" search_in=\"hdr\" header=\"CSeq:\" "
                             "assign_to=\"whole,cseq\"/>";
    // The first INVITE is taken whatever it carries. The ACK closes that refused transaction
    // before the second INVITE is awaited. The last recv and its action are left open here; both
    // returns below close them.
    std::string steps = "  <recv request=\"INVITE\"/>\n" +
                        (proxy ? Challenge("407 Proxy Authentication Required", "Proxy-Authenticate")
                               : Challenge("401 Unauthorized", "WWW-Authenticate")) +
                        "  <recv request=\"ACK\"/>\n  <recv request=\"INVITE\">\n    <action>\n";
    // With check_it, an INVITE that does not match fails the call, so this path needs no 403
    // branch. The dots in the pattern stand for the quotation marks, which would end the XML
    // attribute. The Reference element counts as a use of the variables: sipp rejects a scenario
    // that sets a variable and uses it nowhere else.
    if (proxy)
        return steps + "      <ereg regexp=\"Digest username=." + std::string(kTrunkAuthUser) +
               "., realm=.trunk.test.\" search_in=\"hdr\" "
               "header=\"Proxy-Authorization:\" "
               "check_it=\"true\" assign_to=\"proxied\"/>\n" +
               cseq + "</action>\n  </recv>\n  <Reference variables=\"proxied,whole,cseq\"/>\n";
    // When `good` is set the nop jumps over the 403 to "taken", where the caller's steps go on.
    // Otherwise the 403 is sent and its ACK jumps to "end", a label that each caller must place
    // after its own steps.
    return steps + "      <verifyauth assign_to=\"good\" username=\"" + kTrunkAuthUser + "\" password=\"" +
           kTrunkPassword + "\"/>\n" + cseq +
           "</action>\n  </recv>\n  <Reference variables=\"whole,cseq\"/>\n"
           "  <nop test=\"good\" next=\"taken\"/>\n" +
           Answer("403 Forbidden") + "  <recv request=\"ACK\" next=\"end\"/>\n  <label id=\"taken\"/>\n";
}

std::string TrunkCallScenario(int code) {
    std::string steps = ChallengedInvite(code == 486);
    const std::string bye = "  <recv request=\"BYE\" timeout=\"30000\"/>\n" + Answer("200 OK");
    if (code == 180) {
        // The 200 answers the CANCEL and copies its CSeq, "2 CANCEL" for instance. The 487 answers
        // the INVITE, so its CSeq is built from the kept number as "2 INVITE"; [last_CSeq:] would
        // name the wrong method here.
        steps += Answer("180 Ringing") + "  <recv request=\"CANCEL\" timeout=\"30000\"/>\n" +
                 Answer("200 OK") +
                 "  <send>\n    <![CDATA[\n"
                 "      SIP/2.0 487 Request Terminated\n"
                 "      [last_Via:]\n      [last_From:]\n      [last_To:];tag=[pid]trunk[call_number]\n"
                 "      [last_Call-ID:]\n      CSeq: [$cseq] INVITE\n      Content-Length: 0\n\n    ]]>\n"
                 "  </send>\n  <recv request=\"ACK\"/>\n";
    } else if (code == 183) {
        // Nothing is received between the 183 and the 200, so both still answer the INVITE. The
        // stream begun with the 183 runs on, which is why the 200 starts none. The pause has no
        // length of its own and takes the one sipp is started with.
        steps += AnswerWithMedia("183 Session Progress") + "  <pause/>\n" + AnswerWithMedia("200 OK", false) +
                 "  <recv request=\"ACK\"/>\n" + bye;
    } else if (code == 200) {
        // Here the stream starts only once the ACK has come, and repeats while sipp waits for the
        // BYE.
        steps += AnswerWithMedia("200 OK", false) + "  <recv request=\"ACK\"/>\n" + kStream + bye;
    } else {
        static const std::map<int, std::string> reasons = {{404, "Not Found"},
                                                           {480, "Temporarily Unavailable"},
                                                           {486, "Busy Here"},
                                                           {503, "Service Unavailable"}};
        // A code missing from the table makes at() throw std::out_of_range, so a new final answer
        // needs its reason phrase added above.
        steps += Answer(std::to_string(code) + " " + reasons.at(code)) + "  <recv request=\"ACK\"/>\n";
    }
    return Scenario("trunkcall", steps + "  <label id=\"end\"/>\n");
}

std::string TrunkReferScenario(const std::string& target) {
    // `target` is used as a regular expression that may match anywhere in Refer-To: a dot in it
    // matches any character. Without a match the call fails before the 202 is sent.
    return Scenario("trunkrefer", ChallengedInvite() + AnswerWithMedia("200 OK", false) +
                                      "  <recv request=\"ACK\"/>\n" + kStream +
                                      "  <recv request=\"REFER\" timeout=\"30000\">\n"
                                      "    <action><ereg regexp=\"" +
                                      target +
                                      "\" search_in=\"hdr\" header=\"Refer-To:\" check_it=\"true\" "
                                      "assign_to=\"target\"/></action>\n"
                                      "  </recv>\n  <Reference variables=\"target\"/>\n" +
                                      Answer("202 Accepted") +
                                      "  <recv request=\"BYE\" timeout=\"30000\"/>\n" + Answer("200 OK") +
                                      "  <label id=\"end\"/>\n");
}

std::string TrunkInviteScenario(const std::string& contactUser, const std::string& called) {
    // The CANCEL and the ACK of the 487 belong to the INVITE's transaction: its Via.
    const auto request = [&](const std::string& method, const std::string& via, const std::string& rest) {
        // An ACK gets no answer, so it is the one request sent without retransmission. `rest` ends
        // the headers and must bring Content-Length, plus a blank line and the body if there is
        // one. Request URI, From tag, Call-ID and CSeq number are the same in all three requests,
        // which a CANCEL needs to match its INVITE.
        return "  <send" + std::string(method == "ACK" ? "" : " retrans=\"500\"") +
               ">\n    <![CDATA[\n      " + method + " sip:" + contactUser +
               "@[remote_ip]:[remote_port] SIP/2.0\n      " + via +
               "\n      From: <sip:trunk@[local_ip]:[local_port]>;tag=[pid]in[call_number]\n"
               "      To: <sip:" +
               called + "@[remote_ip]:[remote_port]>\n      Call-ID: [call_id]\n      CSeq: 1 " + method +
               "\n      Max-Forwards: 70\n" + rest + "\n    ]]>\n  </send>\n";
    };
    const std::string none = "      Content-Length: 0\n";
    // [branch] makes a new Via branch for the INVITE, and the responses echo it back, so
    // [last_Via:] repeats it in the CANCEL and the ACK. The 200 belongs to the CANCEL and the 487
    // to the INVITE; they are expected in this order.
    return Scenario(
        "trunkinvite",
        request("INVITE", "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]",
                "      Contact: <sip:trunk@[local_ip]:[local_port]>\n      Content-Type: application/sdp\n"
                "      Content-Length: [len]\n\n" +
                    std::string(kSdp)) +
            "  <recv response=\"100\" optional=\"true\"/>\n  <recv response=\"180\"/>\n  <pause/>\n" +
            request("CANCEL", "[last_Via:]", none) +
            "  <recv response=\"200\"/>\n  <recv response=\"487\"/>\n" + request("ACK", "[last_Via:]", none));
}

std::string RegistrarScenario(const std::string& contact, int expiresS) {
    // Used twice, for the first registration and for its refresh, so both grant the same lifetime.
    const std::string granted =
        Answer("200 OK", "      Contact: <" + contact + ">;expires=" + std::to_string(expiresS) + "\n");
    // Only the second REGISTER has its credentials checked. The wait for the refresh is the
    // granted lifetime in milliseconds: 60 s gives a timeout of 60000. The last REGISTER must come
    // within 20 s after that and have expires=0 in its Contact header, or the call fails.
    return Scenario("registrar",
                    "  <recv request=\"REGISTER\"/>\n" + Challenge("401 Unauthorized", "WWW-Authenticate") +
                        VerifyAuth("REGISTER") + "  <nop test=\"good\" next=\"granted\"/>\n" +
                        Answer("403 Forbidden") +
                        "  <nop next=\"end\"/>\n"
                        "  <label id=\"granted\"/>\n" +
                        granted + "  <recv request=\"REGISTER\" timeout=\"" +
                        std::to_string(expiresS * 1000) + "\"/>\n" + granted +
                        "  <recv request=\"REGISTER\" timeout=\"20000\">\n"
                        "    <action><ereg regexp=\"expires=0\" search_in=\"hdr\" header=\"Contact:\" "
                        "check_it=\"true\" assign_to=\"removed\"/></action>\n"
                        "  </recv>\n  <Reference variables=\"removed\"/>\n" +
                        Answer("200 OK") + "  <label id=\"end\"/>\n");
}

} // namespace e2e
