// SPDX-License-Identifier: Apache-2.0
// The answer to SDP offers: the codec, telephone-events and ptime chosen, and
// the offers refused.
#include "media_packet.h"
#include "sdp_answer.h"

#include <gtest/gtest.h>

using namespace sipcard;

namespace {

// The extra text lands after the m= line, so its attributes belong to the audio stream and not to
// the session. Each extra line has to bring its own "\r\n".
std::string offer(const std::string& formats, const std::string& extra = "", int port = 16000) {
    return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " +
           std::to_string(port) + " RTP/AVP " + formats + "\r\n" + extra;
}

// A telev of -1 means no telephone-events. The fields after accepted are compared only for offers
// that are accepted, so in the refused rows they are fillers.
struct Case {
    const char* what;
    std::string offer;
    bool accepted;
    int pt;
    int telev;
    int ptime;
};

TEST(SdpAnswer, ChoosesOneG711CodecTelephoneEventsAndPtime) {
    const std::string te96 = "a=rtpmap:96 telephone-event/8000\r\n";
    const std::string te101 = "a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-16\r\n";
    // The order of the formats in the offer decides: "8 0" gives PCMA and "0 8" gives PCMU. Types
    // 0 and 8 are static in RTP, so they need no rtpmap line, while telephone-event is recognised
    // by its rtpmap, whichever number it has. A ptime of 10 or 30 is kept.
    const std::vector<Case> cases = {
        {"PCMU only", offer("0"), true, kPtPcmu, -1, 20},
        {"PCMA only", offer("8"), true, kPtPcma, -1, 20},
        {"both, PCMA first", offer("8 0"), true, kPtPcma, -1, 20},
        {"both, PCMU first", offer("0 8"), true, kPtPcmu, -1, 20},
        {"after another codec", offer("9 8", "a=rtpmap:9 G722/8000\r\n"), true, kPtPcma, -1, 20},
        {"neither", offer("9 18", "a=rtpmap:9 G722/8000\r\na=rtpmap:18 G729/8000\r\n"), false, 0, -1, 20},
        {"telephone-event 96", offer("0 96", te96), true, kPtPcmu, 96, 20},
        {"telephone-event 101", offer("0 101", te101), true, kPtPcmu, 101, 20},
        {"ptime 10", offer("0", "a=ptime:10\r\n"), true, kPtPcmu, -1, 10},
        {"ptime 30", offer("0", "a=ptime:30\r\n"), true, kPtPcmu, -1, 30},
        {"ptime 40 is answered with 20", offer("0", "a=ptime:40\r\n"), true, kPtPcmu, -1, 20},
        {"media refused (port 0)", offer("0", "", 0), false, 0, -1, 20},
        {"not SDP", "hello\r\n", false, 0, -1, 20},
    };
    for (const Case& c : cases) {
        const MediaAnswer a = answer_offer(c.offer, "127.0.0.1", 20002);
        EXPECT_EQ(a.accepted, c.accepted) << c.what;
        // Stopping on either flag also spares an offer that was wrongly refused a string of
        // further failures about fields that were not filled in.
        if (!c.accepted || !a.accepted)
            continue;
        EXPECT_EQ(a.pt, c.pt) << c.what;
        EXPECT_EQ(a.telev_pt, c.telev) << c.what;
        EXPECT_EQ(a.ptime_ms, c.ptime) << c.what;
        EXPECT_EQ(a.remote_ip, "127.0.0.1") << c.what;
        EXPECT_EQ(a.remote_port, 16000) << c.what;
        // The answer names one codec, the events when offered, and the ptime.
        const std::string formats =
            std::to_string(c.pt) + (c.telev >= 0 ? " " + std::to_string(c.telev) : "");
        // The closing "\r\n" is part of the match, so a further format would fail it: with events
        // under 96 the line must be exactly "m=audio 20002 RTP/AVP 0 96". 20002 is this side's
        // port; 16000 is the offerer's.
        EXPECT_NE(a.sdp.find("m=audio 20002 RTP/AVP " + formats + "\r\n"), std::string::npos)
            << c.what << a.sdp;
        EXPECT_NE(a.sdp.find("c=IN IP4 127.0.0.1"), std::string::npos) << a.sdp;
        EXPECT_NE(a.sdp.find("a=ptime:" + std::to_string(c.ptime)), std::string::npos) << c.what << a.sdp;
        // Comparing the two conditions checks both directions: events must appear when offered and
        // must be absent when not.
        EXPECT_EQ(a.sdp.find("telephone-event") != std::string::npos, c.telev >= 0) << c.what << a.sdp;
    }
}

} // namespace
