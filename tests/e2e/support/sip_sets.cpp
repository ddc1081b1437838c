// SPDX-License-Identifier: Apache-2.0
#include "sip_sets.h"

#include <sys/stat.h>

#include <cmath>
#include <fstream>

#include "installation.h"
#include "sipp_control.h"

namespace e2e {

// Each part gives ms * 8 samples, so {440, 250} adds 2000 and {0, 100} adds 800 zeros. The sine
// restarts at phase 0 with every part, and its peak of 9000 is about 27% of full scale.
std::vector<int16_t> Spoken(const std::vector<std::pair<double, int>>& parts) {
    std::vector<int16_t> out;
    for (const auto& [hz, ms] : parts)
        for (int i = 0; i < ms * kRate / 1000; ++i)
            out.push_back(hz == 0 ? 0 : static_cast<int16_t>(9000 * std::sin(2 * M_PI * hz * i / kRate)));
    return out;
}

// The constructor only writes files; no program is started until Open, which hands the users file
// to linecard-sip.
SipSets::SipSets(Rig& rig) : rig_(rig), users_(rig.Folder() + "/sip-users") {
    Install(rig);
    rig.WriteProfile(kUsa, {{kSetChannel, "200"}});
    // The stream is a temporary, closed at the end of this statement, so the text is on file
    // before the chmod and before any program reads it. Extension 201 has no display name, which
    // covers the shorter form of a line.
    std::ofstream(users_) << "# the operator's phone\n200 " << kSetPassword << " Front Desk\n201 other-pw\n";
    chmod(users_.c_str(), 0600);
}

// Call this before Phone, Registered, PickUpUri or WatchMessages: they use the port or the peer
// set here. The RTP range is nine ports, so a SIP port of 5060 gives 5061-5069.
testing::AssertionResult SipSets::Open(const SetPorts& ports, bool desk) {
    sipPort_ = ports.sip;
    peer = std::make_unique<SipPeer>(rig_, ports.sip, ports.Rtp());
    if (auto started = peer->Start({"--lines", "1", "--users", users_, "--rtp-ports",
                                    std::to_string(ports.Rtp()) + "-" + std::to_string(ports.Rtp() + 8)});
        !started)
        return started;
    // The desk comes last, once linecard-sip has reported ready; a failed start has already
    // returned with its own message.
    return desk ? rig_.StartDesk() : testing::AssertionSuccess();
}

// The parameters after the closing bracket belong to the baresip account, not to the SIP address.
// port + 1 is skipped for TLS, port + 2 is the control port, and the four RTP ports begin at port
// + 3. With mwi=no the phone sends no SUBSCRIBE; WatchMessages does that instead.
std::unique_ptr<Baresip> SipSets::Phone(int port, const std::string& extension, const std::string& password,
                                        const std::string& name) {
    return std::make_unique<Baresip>(rig_,
                                     "<sip:" + extension + "@127.0.0.1:" + std::to_string(sipPort_) +
                                         ">;auth_pass=" + password + ";regint=60;answermode=auto;mwi=no",
                                     port, port + 2, port + 3, 4, name);
}

// Unlike Phone, this account names neither linecard-sip's port nor a password, so it does not
// depend on Open. The port layout is the same.
std::unique_ptr<Baresip> SipSets::Caller(int port) {
    return std::make_unique<Baresip>(rig_,
                                     "\"Web Caller\" <sip:" + std::string(kListedCaller) + "@127.0.0.1>",
                                     port, port + 2, port + 3, 4, "caller");
}

// The expected text includes the extension, so the 200 OK has to be for this user. On failure the
// logs of both sides are attached, which needs the peer made by Open.
testing::AssertionResult SipSets::Registered(Baresip& phone, const std::string& extension) {
    if (!phone.Output().WaitForText(extension + "@127.0.0.1: {0/UDP/v4} 200 OK", 0, 10s))
        return testing::AssertionFailure() << "the phone did not register\n" << phone.Log() << peer->Report();
    return testing::AssertionSuccess();
}

namespace {

// A SUBSCRIBE of the message summary of extension 200, [auth] replaced by
// the line of credentials when answering the challenge.
std::string Subscribe(int cseq, const std::string& auth) {
    // `auth` is put between two headers, so it must be empty or one full line ending in a newline;
    // a blank line there would end the headers early. Both attempts share Call-ID and From tag,
    // and only the CSeq rises.
    return "<send retrans=\"500\"><![CDATA[\n"
           "SUBSCRIBE sip:200@[remote_ip]:[remote_port] SIP/2.0\n"
           "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
           "From: <sip:200@[remote_ip]:[remote_port]>;tag=[pid]watch[call_number]\n"
           "To: <sip:200@[remote_ip]:[remote_port]>\n"
           "Call-ID: [call_id]\n"
           "CSeq: " +
           std::to_string(cseq) +
           " SUBSCRIBE\n"
           "Contact: <sip:200@[local_ip]:[local_port]>\n" +
           auth +
           "Max-Forwards: 70\n"
           "Event: message-summary\n"
           "Accept: application/simple-message-summary\n"
           "Expires: 600\n"
           "Content-Length: 0\n\n"
           "]]></send>\n";
}

// Waits for NOTIFYs until one holds `state`, answering each; then goes on at `done`.
std::string NotifiesUntil(const std::string& state, int again, int done) {
    // Each state has its own variable, so a match for "yes" cannot satisfy the later wait for
    // "no".
    const std::string var = "saw_" + state;
    // check_it="false" lets a NOTIFY that does not match pass without failing the call. Every
    // NOTIFY gets its 200; then, if the variable is set, the send jumps to `done`, otherwise the
    // nop below goes back to `again`.
    return "<label id=\"" + std::to_string(again) +
           "\"/>\n"
           "<recv request=\"NOTIFY\" timeout=\"60000\"><action>"
           "<ereg regexp=\"Messages-Waiting: " +
           state + "\" search_in=\"body\" check_it=\"false\" assign_to=\"" + var +
           "\"/></action></recv>\n"
           "<send next=\"" +
           std::to_string(done) + "\" test=\"" + var +
           "\"><![CDATA[\n"
           "SIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n[last_CSeq:]\n"
           "Content-Length: 0\n\n]]></send>\n"
           "<nop next=\"" +
           std::to_string(again) + "\"/>\n";
}

} // namespace

// The first SUBSCRIBE must be challenged: the 401 step is mandatory and keeps the challenge from
// which the second one's credentials are computed. The labels chain the two waits: the first loops
// at 1 and leaves for 2, the second loops at 2 and leaves for 3, the end.
std::unique_ptr<ChildProcess> SipSets::WatchMessages(int port) {
    const std::string scenario = rig_.Folder() + "/watch_messages.xml";
    std::ofstream(scenario) << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n"
                               "<scenario name=\"message summary watcher\">\n"
                            << Subscribe(1, "") << "<recv response=\"401\" auth=\"true\"/>\n"
                            << Subscribe(2, std::string("[authentication username=200 password=") +
                                                kSetPassword + "]\n")
                            << "<recv response=\"200\"/>\n"
                            << NotifiesUntil("yes", 1, 2) << NotifiesUntil("no", 2, 3)
                            << "<label id=\"3\"/>\n</scenario>\n";
    // One call is made, and the whole run is limited to 120 s, whatever the 60 s limit of each
    // NOTIFY would still allow. The caller owns the process.
    return std::make_unique<ChildProcess>(ChildProcess::Launch{
        WithSippControl({E2E_SIPP_PROGRAM, "127.0.0.1:" + std::to_string(sipPort_), "-sf", scenario, "-i",
                         "127.0.0.1", "-mi", "127.0.0.1", "-p", std::to_string(port), "-mp",
                         std::to_string(port + 2), "-m", "1", "-timeout", "120s", "-nostdin"}),
        {}});
}

// The port is the one stored by Open; before that it is 0.
std::string SipSets::PickUpUri() const {
    return "sip:operator@127.0.0.1:" + std::to_string(sipPort_);
}

} // namespace e2e
