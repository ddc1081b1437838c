// SPDX-License-Identifier: Apache-2.0
// SipSets: linecard-sip with one SIP line and SIP phones as its telephone
// sets, for an end-to-end test: the users file (0600) with extension 200
// (kSetPassword) and 201, the set of extension 200 on channel kSetChannel in
// the console's profile, baresip phones that register as a user and answer
// by themselves, and sipp watching a mailbox. (The phones do not subscribe
// themselves: baresip 1.0.0's mwi module has been seen to send SUBSCRIBEs in
// a loop, tens of thousands a second, right after its registration.)
//
// Threads: the test thread only.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "baresip.h"
#include "rig.h"
#include "sip_peer.h"

namespace e2e {

inline constexpr int kSetChannel = 9; // the sets' card follows the lines' card of 8 ports
inline constexpr const char* kSetPassword = "Pw-7f3a-secret";

// Ports of one test, so that tests may run at once: linecard-sip's SIP port,
// its RTP on the next 9; a phone's baresip takes SIP, +1 (TLS), +2
// (control) and RTP +3 to +6, and so does a caller's.
struct SetPorts {
    int sip;
    int phone;
    int caller;
    int Rtp() const { return sip + 1; }
};

// Samples of (hz, ms) parts, 0 Hz a silence.
std::vector<int16_t> Spoken(const std::vector<std::pair<double, int>>& parts);

class SipSets {
  public:
    // Installs the test installation (installation.h) with the set's
    // extension, and writes the users file.
    explicit SipSets(Rig& rig);
    ~SipSets() { peer.reset(); } // before the rig's console

    const std::string& UsersFile() const { return users_; }
    // linecard-sip with one line and the sets, then (when `desk`) ivrdesk on it.
    testing::AssertionResult Open(const SetPorts& ports, bool desk);
    // A baresip phone at `port` registering as `extension` with `password`,
    // answering by itself, in the rig's folder `name`.
    std::unique_ptr<Baresip> Phone(int port, const std::string& extension, const std::string& password,
                                   const std::string& name);
    // A baresip caller at `port` with the listed caller's number.
    std::unique_ptr<Baresip> Caller(int port);
    // Waits until the phone has registered.
    testing::AssertionResult Registered(Baresip& phone, const std::string& extension);
    // The phone as its user picking up the set: it calls linecard-sip.
    std::string PickUpUri() const;
    // sipp at `port` (SIP; media from port + 2) subscribing to extension
    // 200's message summary with digest: it ends with status 0 once a NOTIFY
    // said "Messages-Waiting: yes" and a later one "no".
    std::unique_ptr<ChildProcess> WatchMessages(int port);

    std::unique_ptr<SipPeer> peer;

  private:
    Rig& rig_;
    std::string users_;
    int sipPort_ = 0;
};

} // namespace e2e
