// SPDX-License-Identifier: Apache-2.0
#include "sip_peer.h"

#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "phone_client.h"

#ifndef E2E_SIPP_PROGRAM
#error E2E_SIPP_PROGRAM names the sipp program
#endif
#ifndef E2E_SIP_PROGRAM
#error E2E_SIP_PROGRAM names the linecard-sip program
#endif

namespace e2e {

namespace fs = std::filesystem;

namespace {

// G.711 mu-law of one sample (ITU-T G.711), for the test's own caller voice.
uint8_t MuLaw(int sample) {
    constexpr int kBias = 0x84, kClip = 32635;
    const int sign = sample < 0 ? 0x00 : 0x80;
    int magnitude = std::min(std::abs(sample), kClip) + kBias;
    int exponent = 7;
    for (int mask = 0x4000; exponent > 0 && !(magnitude & mask); mask >>= 1)
        --exponent;
    const int mantissa = (magnitude >> (exponent + 3)) & 0x0F;
    return static_cast<uint8_t>(~(sign | exponent << 4 | mantissa));
}

// A speech-like caller: syllables of a voiced sound (harmonics of a 120-160 Hz
// pitch under one formant near 700 Hz, so nothing falls in both key groups),
// 250 ms each with 150 ms pauses; never a steady tone.
std::vector<uint8_t> SpeechLike() {
    constexpr int kRate = 8000;
    std::vector<uint8_t> out;
    for (int syllable = 0; syllable < 8; ++syllable) {
        const double f0 = 120 + 20 * (syllable % 3);
        const int n = kRate / 4;
        for (int i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / kRate;
            double v = 0;
            for (int k = 1; k < 12; ++k)
                if (std::abs(f0 * k - 700) < 500)
                    v += std::sin(2 * M_PI * f0 * k * t) / k;
            out.push_back(MuLaw(static_cast<int>(6000 * std::sin(M_PI * i / n) * v)));
        }
        out.insert(out.end(), kRate * 15 / 100, 0xFF);
    }
    return out;
}

} // namespace

SipPeer::SipPeer(Rig& rig, int sipPort, int rtpBase) : rig_(rig), sipPort_(sipPort), rtpBase_(rtpBase) {
    speech_ = rig_.Folder() + "/prompts/caller.ulaw";
    const std::vector<uint8_t> speech = SpeechLike();
    std::ofstream(speech_, std::ios::binary)
        .write(reinterpret_cast<const char*>(speech.data()), static_cast<std::streamsize>(speech.size()));
}

testing::AssertionResult SipPeer::Start(const std::vector<std::string>& args) {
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

std::vector<std::string> SipPeer::Status() {
    auto client = sim::ControlClient::connect(rig_.DeviceDir(), "sip-control");
    if (!client)
        return {};
    return client->request("status").value_or(std::vector<std::string>{});
}

std::string SipPeer::Scenario(const std::string& name, const std::string& xml) {
    std::string text = xml;
    for (size_t at; (at = text.find("[speech]")) != std::string::npos;)
        text.replace(at, 8, speech_);
    const std::string path = rig_.Folder() + "/" + name + ".xml";
    std::ofstream(path) << text;
    return path;
}

std::vector<std::string> SipPeer::SippArgs(const std::string& scenario, int calls, int limit, int holdMs,
                                           int localPort) {
    return {E2E_SIPP_PROGRAM,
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
            "-nostdin"};
}

SippResult SipPeer::Run(const std::string& scenario, int calls, int limit, int holdMs, int localPort,
                        int timeoutS) {
    ChildProcess sipp({SippArgs(scenario, calls, limit, holdMs, localPort), {}});
    return Collect(sipp, scenario, timeoutS);
}

void SipPeer::Launch(const std::string& scenario, int calls, int holdMs, int localPort) {
    launched_ = scenario;
    sipp_ = std::make_unique<ChildProcess>(
        ChildProcess::Launch{SippArgs(scenario, calls, calls, holdMs, localPort), {}});
}

SippResult SipPeer::Finish(int timeoutS) {
    SippResult r = Collect(*sipp_, launched_, timeoutS);
    sipp_.reset();
    return r;
}

SippResult SipPeer::Collect(ChildProcess& sipp, const std::string& scenario, int timeoutS) {
    SippResult result;
    const pid_t pid = sipp.Pid();
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutS);
    while (sipp.Running() && Clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    const int status = sipp.Stop(1000ms);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.output = sipp.Output().Tail(30) + sipp.Errors().Tail(10);
    // sipp writes NAME_PID_counts.csv in its working folder (the test's): a
    // header of "STEP_MESSAGE_KIND" names and, last, the totals.
    const fs::path path =
        fs::current_path() / (fs::path(scenario).stem().string() + "_" + std::to_string(pid) + "_counts.csv");
    std::ifstream in(path);
    std::string header, line, last;
    std::getline(in, header);
    while (std::getline(in, line))
        if (!line.empty())
            last = line;
    std::vector<std::string> names, values;
    for (auto [text, out] : {std::pair{&header, &names}, std::pair{&last, &values}}) {
        std::stringstream fields(*text);
        for (std::string f; std::getline(fields, f, ';');)
            out->push_back(f);
    }
    for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
        const size_t underscore = names[i].find('_');
        if (underscore != std::string::npos && std::isdigit(static_cast<unsigned char>(names[i][0])))
            result.counts[names[i].substr(underscore + 1)] += std::atol(values[i].c_str());
    }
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
