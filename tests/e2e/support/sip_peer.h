// SPDX-License-Identifier: Apache-2.0
// SipPeer: linecard-sip started for an end-to-end test in the rig's device
// folder, and sipp runs of small scenarios against it, all on 127.0.0.1
// (SIP and RTP on the ports given).
//
// Threads: the test thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "rig.h"

namespace e2e {

// What one sipp run did: its exit status, and the message counts of its
// scenario ("486_Recv" -> 4: the sum over the scenario's steps of that name).
struct SippResult {
    int status = -1;
    std::map<std::string, long> counts;
    std::string output;
    long Count(const std::string& name) const {
        const auto it = counts.find(name);
        return it == counts.end() ? 0 : it->second;
    }
};

class SipPeer {
  public:
    // sipPort: linecard-sip's port; rtpBase: the first of 200 RTP ports this
    // test may use (linecard-sip takes the first 100, sipp the next).
    SipPeer(Rig& rig, int sipPort, int rtpBase);

    // Starts linecard-sip with these arguments added and waits for "ready".
    testing::AssertionResult Start(const std::vector<std::string>& args);
    ChildProcess& Program() { return *program_; }
    // One line of linecard-sip's control socket (`status`): its reply lines.
    std::vector<std::string> Status();

    // A scenario file written into the rig's folder; [speech] in the text is
    // replaced by the path of a speech-like raw mu-law file, [key3] by a
    // capture of key 3 sent as telephone-events.
    std::string Scenario(const std::string& name, const std::string& xml);
    // Runs sipp with the scenario: `calls` calls, at most `limit` at once,
    // each holding `holdMs` where the scenario pauses; sipp's local SIP port
    // is `localPort`. Bounded by `timeoutS`.
    SippResult Run(const std::string& scenario, int calls, int limit, int holdMs, int localPort,
                   int timeoutS = 40);
    // Starts sipp the same way without waiting; Finish collects its result.
    void Launch(const std::string& scenario, int calls, int holdMs, int localPort);
    SippResult Finish(int timeoutS = 40);

    std::string Report();

  private:
    std::vector<std::string> SippArgs(const std::string& scenario, int calls, int limit, int holdMs,
                                      int localPort);
    SippResult Collect(ChildProcess& sipp, const std::string& scenario, int timeoutS);

    Rig& rig_;
    int sipPort_;
    int rtpBase_;
    std::string speech_;
    std::unique_ptr<ChildProcess> program_;
    std::unique_ptr<ChildProcess> sipp_;
    std::string launched_;
};

// The scenarios of the SIP tests (sipp XML).
std::string CallScenario();    // INVITE (PCMU, telephone-event), RTP, hold, BYE; or 486 and ACK
std::string OptionsScenario(); // OPTIONS; 200 or 503
std::string G729Scenario();    // INVITE offering G.729 only; 488 and ACK
std::string CancelScenario();  // INVITE, CANCEL after 180; 487 and ACK
std::string HeldScenario();    // INVITE, 200, ACK, RTP, then waits for the far end's BYE
// INVITE, 200, ACK; after 1.5 s key 3 as telephone-events ([key3]: a pcap
// of them), after 1.5 s more key 9 as SIP INFO; speech; hold; BYE.
std::string VoiceMailScenario();

} // namespace e2e
