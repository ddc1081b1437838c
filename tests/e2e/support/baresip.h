// SPDX-License-Identifier: Apache-2.0
// Baresip: the SIP client baresip (Debian's baresip-core) for an end-to-end
// test, headless and on 127.0.0.1 only: its microphone is the rig's test
// voice (aufile), what it hears is recorded (sndfile), and commands go over
// its ctrl_tcp socket.
//
// Threads: the test thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "rig.h"

namespace e2e {

class Baresip {
  public:
    // account: its address of record with a display name, and parameters
    // (";auth_pass=...;regint=60" to register); sipPort its SIP port (it also
    // takes sipPort + 1 for TLS), controlPort ctrl_tcp's, and RTP from
    // rtpBase to rtpBase + rtpPorts - 1. name: its folder in the rig's, so
    // that two can run in one test.
    Baresip(Rig& rig, const std::string& account, int sipPort, int controlPort, int rtpBase,
            int rtpPorts = 100, const std::string& name = "baresip");
    ~Baresip(); // quits baresip

    // Its microphone, before Start (default: the test voice).
    void SetVoice(const std::vector<int16_t>& samples);
    // Starts baresip dialling `uri`, or only registering when `uri` is empty.
    testing::AssertionResult Start(const std::string& uri);
    LineLog& Output() { return program_->Output(); }
    // One ctrl_tcp command ("hangup", "quit"); true when baresip took it.
    bool Command(const std::string& command);
    // What baresip heard in its call, once the call has ended.
    std::optional<std::vector<float>> Heard();
    std::string Log();

  private:
    std::string folder_;
    int controlPort_;
    std::unique_ptr<ChildProcess> program_;
};

} // namespace e2e
