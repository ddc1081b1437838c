// SPDX-License-Identifier: Apache-2.0
#include "sip_peer.h"

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "phone_client.h"
#include "sipp_control.h"
#include "sound_files.h"

#include <spandsp.h>

#ifndef E2E_SIPP_PROGRAM
#error E2E_SIPP_PROGRAM names the sipp program
#endif
#ifndef E2E_SIP_PROGRAM
#error E2E_SIP_PROGRAM names the linecard-sip program
#endif

namespace e2e {

namespace fs = std::filesystem;

namespace {} // namespace

// The rig is held by reference and must outlive the peer, which keeps its files in the rig's
// folder.
SipPeer::SipPeer(Rig& rig, int sipPort, int rtpBase) : rig_(rig), sipPort_(sipPort), rtpBase_(rtpBase) {
    speech_ = rig_.Folder() + "/prompts/caller.ulaw";
    // The test voice (sound_files.h) as raw mu-law, as sipp streams it.
    std::vector<uint8_t> speech;
    // Each 16-bit sample becomes one mu-law byte, with no header, so the file has as many bytes as
    // the sweep has samples.
    for (int16_t sample : Sweep(300, 3400, 4000))
        speech.push_back(linear_to_ulaw(sample));
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // any sipp run reads it.
    std::ofstream(speech_, std::ios::binary)
        .write(reinterpret_cast<const char*>(speech.data()), static_cast<std::streamsize>(speech.size()));
}

testing::AssertionResult SipPeer::Start(const std::vector<std::string>& args) {
    // The program gets 100 RTP ports: a base of 20000 gives "20000-20099". SippArgs puts sipp's
    // media just above, at 20100, so the two do not collide on 127.0.0.1.
    ChildProcess::Launch launch{{E2E_SIP_PROGRAM, "--device-dir", rig_.DeviceDir(), "--listen",
                                 "127.0.0.1:" + std::to_string(sipPort_), "--rtp-ports",
                                 std::to_string(rtpBase_) + "-" + std::to_string(rtpBase_ + 99)},
                                {}};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    program_ = std::make_unique<ChildProcess>(launch);
    if (!program_->Output().WaitForText("ready", 0, 10s))
        return testing::AssertionFailure() << "linecard-sip is not ready\n" << Report();
    return testing::AssertionSuccess();
}

// Each call opens a new connection. An empty result means that the program could not be reached or
// gave no reply.
std::vector<std::string> SipPeer::Status() {
    auto client = sim::ControlClient::connect(rig_.DeviceDir(), "sip-control");
    if (!client)
        return {};
    return client->request("status").value_or(std::vector<std::string>{});
}

std::string SipPeer::Scenario(const std::string& name, const std::string& xml) {
    std::string text = xml;
    // Replaces every occurrence of each key. The search starts over from the beginning each time,
    // so a value must not contain its own key or the loop would not end.
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"[speech]", speech_},
                                     {"[key3]", E2E_SIPP_KEYS "/dtmf_2833_3.pcap"}})
        for (size_t at; (at = text.find(key)) != std::string::npos;)
            text.replace(at, key.size(), value);
    // `name` has to differ between scenarios of one rig, as a second file of that name overwrites
    // the first. Collect also derives the name of sipp's counts file from it.
    const std::string path = rig_.Folder() + "/" + name + ".xml";
    std::ofstream(path) << text;
    return path;
}

std::vector<std::string> SipPeer::SippArgs(const std::string& scenario, int calls, int limit, int holdMs,
                                           int localPort) {
    // `calls` is the total after which sipp ends, `limit` how many may be up at once, and `holdMs`
    // the length of the scenario's default pauses. New calls start at up to 100 a second.
    // -trace_counts makes sipp write the file that Collect reads; without it the counts would be
    // empty.
    return WithSippControl({E2E_SIPP_PROGRAM,
                            "127.0.0.1:" + std::to_string(sipPort_),
                            "-sf",
                            scenario,
                            "-s",
                            "100",
                            "-i",
                            "127.0.0.1",
                            "-mi",
                            "127.0.0.1",
                            "-p",
                            std::to_string(localPort),
                            "-mp",
                            std::to_string(rtpBase_ + 100),
                            "-m",
                            std::to_string(calls),
                            "-l",
                            std::to_string(limit),
                            "-r",
                            "100",
                            "-d",
                            std::to_string(holdMs),
                            "-trace_counts",
                            "-nostdin"});
}

SippResult SipPeer::Run(const std::string& scenario, int calls, int limit, int holdMs, int localPort,
                        int timeoutS) {
    // This sipp is local to the call, so Run can be used while one started by Launch is still
    // going.
    ChildProcess sipp({SippArgs(scenario, calls, limit, holdMs, localPort), {}});
    return Collect(sipp, scenario, timeoutS);
}

// For calls that stay up while the test does something else; Finish gathers the result. The limit
// equals `calls`, so all may be up together. The scenario is remembered because Finish needs it to
// find the counts file.
void SipPeer::Launch(const std::string& scenario, int calls, int holdMs, int localPort) {
    launched_ = scenario;
    sipp_ = std::make_unique<ChildProcess>(
        ChildProcess::Launch{SippArgs(scenario, calls, calls, holdMs, localPort), {}});
}

SippResult SipPeer::Finish(int timeoutS) {
    // Needs a Launch before it, and only one Finish for each, since sipp_ is empty afterwards.
    SippResult r = Collect(*sipp_, launched_, timeoutS);
    sipp_.reset();
    return r;
}

SippResult SipPeer::Collect(ChildProcess& sipp, const std::string& scenario, int timeoutS) {
    SippResult result;
    // Read before the process is stopped, as the counts file carries this number in its name.
    const pid_t pid = sipp.Pid();
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutS);
    while (sipp.Running() && Clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    const int status = sipp.Stop(1000ms);
    // -1 stands for an end by a signal, which has no exit code.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.output = sipp.Output().Tail(30) + sipp.Errors().Tail(10);
    // sipp writes NAME_PID_counts.csv in its working folder (the test's): a
    // header of "STEP_MESSAGE_KIND" names and, last, the totals.
    const fs::path path =
        fs::current_path() / (fs::path(scenario).stem().string() + "_" + std::to_string(pid) + "_counts.csv");
    // For scenario basic.xml and process 4711 this is basic_4711_counts.csv. If sipp wrote none,
    // the reads below yield nothing and `counts` stays empty.
    std::ifstream in(path);
    std::string header, line, last;
    std::getline(in, header);
    while (std::getline(in, line))
        if (!line.empty())
            last = line;
    std::vector<std::string> names, values;
    // The pairs hold pointers, so one loop splits both the header and the last row at ';' into
    // their own vectors.
    for (auto [text, out] : {std::pair{&header, &names}, std::pair{&last, &values}}) {
        std::stringstream fields(*text);
        for (std::string f; std::getline(fields, f, ';');)
            out->push_back(f);
    }
    // Names and values are paired by position, up to the shorter row. Only columns that start with
    // a digit and have an underscore count; the step number is cut off and equal names are added
    // up. "1_INVITE_Sent" with 2 and "5_INVITE_Sent" with 3 give "INVITE_Sent" 5.
    for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
        const size_t underscore = names[i].find('_');
        if (underscore != std::string::npos && std::isdigit(static_cast<unsigned char>(names[i][0])))
            result.counts[names[i].substr(underscore + 1)] += std::atol(values[i].c_str());
    }
    // Removed so that runs do not pile up files in the working folder; a missing file is no error
    // here.
    std::error_code ignored;
    fs::remove(path, ignored);
    return result;
}

std::string SipPeer::Report() {
    std::string out = rig_.Report();
    if (program_)
        out += "--- linecard-sip errors (last 20 lines)\n" + program_->Errors().Tail(20);
    return out;
}

} // namespace e2e
