// SPDX-License-Identifier: Apache-2.0
#include "sip_sets.h"

#include <sys/stat.h>

#include <cmath>
#include <fstream>

#include "installation.h"

namespace e2e {

std::vector<int16_t> Spoken(const std::vector<std::pair<double, int>>& parts) {
    std::vector<int16_t> out;
    for (const auto& [hz, ms] : parts)
        for (int i = 0; i < ms * kRate / 1000; ++i)
            out.push_back(hz == 0 ? 0 : static_cast<int16_t>(9000 * std::sin(2 * M_PI * hz * i / kRate)));
    return out;
}

SipSets::SipSets(Rig& rig) : rig_(rig), users_(rig.Folder() + "/sip-users") {
    Install(rig);
    rig.WriteProfile(kUsa, {{kSetChannel, "200"}});
    std::ofstream(users_) << "# the operator's phone\n200 " << kSetPassword << " Front Desk\n201 other-pw\n";
    chmod(users_.c_str(), 0600);
}

testing::AssertionResult SipSets::Open(const SetPorts& ports, bool desk) {
    sipPort_ = ports.sip;
    peer = std::make_unique<SipPeer>(rig_, ports.sip, ports.Rtp());
    if (auto started = peer->Start({"--lines", "1", "--users", users_, "--rtp-ports",
                                    std::to_string(ports.Rtp()) + "-" + std::to_string(ports.Rtp() + 8)});
        !started)
        return started;
    return desk ? rig_.StartDesk() : testing::AssertionSuccess();
}

std::unique_ptr<Baresip> SipSets::Phone(int port, const std::string& extension, const std::string& password,
                                        const std::string& name) {
    return std::make_unique<Baresip>(rig_,
                                     "<sip:" + extension + "@127.0.0.1:" + std::to_string(sipPort_) +
                                         ">;auth_pass=" + password + ";regint=60;answermode=auto;mwi=yes",
                                     port, port + 2, port + 3, 4, name);
}

std::unique_ptr<Baresip> SipSets::Caller(int port) {
    return std::make_unique<Baresip>(rig_,
                                     "\"Web Caller\" <sip:" + std::string(kListedCaller) + "@127.0.0.1>",
                                     port, port + 2, port + 3, 4, "caller");
}

testing::AssertionResult SipSets::Registered(Baresip& phone, const std::string& extension) {
    if (!phone.Output().WaitForText(extension + "@127.0.0.1: {0/UDP/v4} 200 OK", 0, 10s))
        return testing::AssertionFailure() << "the phone did not register\n" << phone.Log() << peer->Report();
    return testing::AssertionSuccess();
}

std::string SipSets::PickUpUri() const {
    return "sip:operator@127.0.0.1:" + std::to_string(sipPort_);
}

} // namespace e2e
