// SPDX-License-Identifier: Apache-2.0
#include "baresip.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "sound_files.h"

#ifndef E2E_BARESIP_PROGRAM
#error E2E_BARESIP_PROGRAM names the baresip program
#endif
#ifndef E2E_BARESIP_MODULES
#error E2E_BARESIP_MODULES names the folder of baresip modules
#endif

namespace e2e {

namespace fs = std::filesystem;

// Prepares a private folder for one baresip process, runs the program on it and drives it over a
// loopback TCP socket. The constructor writes the configuration, the account and the microphone
// recording before any process exists, so Start only has to name the folder. Each command opens
// its own connection, and the destructor sends one to end the program before it turns to signals.
// What the call decoded comes back as files in the heard subfolder, which are polled for after the
// call.
Baresip::Baresip(Rig& rig, const std::string& account, int sipPort, int controlPort, int rtpBase,
                 int rtpPorts, const std::string& name)
    : folder_(rig.Folder() + "/" + name), controlPort_(controlPort) {
    fs::create_directories(folder_ + "/heard");
    const std::string voice = folder_ + "/voice.wav";
    SetVoice(Sweep(300, 3400, 20000));
    std::ofstream config(folder_ + "/config");
    config << "sip_listen 127.0.0.1:" << sipPort << "\n"
           << "net_interface 127.0.0.1\n"
           << "rtp_ports " << rtpBase << "-" << rtpBase + rtpPorts - 1 << "\n"
           << "audio_source aufile," << voice << "\n"
           << "audio_player aubridge,heard\n"
           << "audio_alert aubridge,heard\n"
           << "module_path " << E2E_BARESIP_MODULES << "\n"
           << "module g711.so\nmodule aufile.so\nmodule aubridge.so\nmodule sndfile.so\n"
           << "module_tmp account.so\nmodule_app menu.so\nmodule_app ctrl_tcp.so\nmodule_app mwi.so\n"
           << "ctrl_tcp_listen 127.0.0.1:" << controlPort << "\n"
           << "snd_path " << folder_ << "/heard\n";
    // An account that does not set regint itself gets ";regint=0", which keeps baresip from
    // registering; one with ";regint=60" is written unchanged.
    const bool registers = account.find(";regint=") != std::string::npos;
    std::ofstream(folder_ + "/accounts", std::ios::trunc)
        << account << (registers ? "" : ";regint=0") << "\n";
}

void Baresip::SetVoice(const std::vector<int16_t>& samples) {
    WritePcm8k(folder_ + "/voice.wav", samples);
}

Baresip::~Baresip() {
    // A program that was never started or has already ended is left alone, since nobody would
    // answer on the control port.
    if (program_ && program_->Running()) {
        Command("quit");
        program_->Stop(2000ms); // a call that never got an answer keeps it running: then it is killed
    }
}

testing::AssertionResult Baresip::Start(const std::string& uri) {
    ChildProcess::Launch launch{{E2E_BARESIP_PROGRAM, "-f", folder_}, {}};
    // Without a URI no dial command is passed, so baresip only loads its account and waits.
    if (!uri.empty())
        launch.argv.insert(launch.argv.end(), {"-e", "/dial " + uri});
    program_ = std::make_unique<ChildProcess>(launch);
    if (!program_->Output().WaitForText("baresip is ready", 0, 10s))
        return testing::AssertionFailure() << "baresip did not start\n" << Log();
    return testing::AssertionSuccess();
}

// True means that the whole message was sent and some reply bytes came within 2 s; the reply's
// content is not looked at.
bool Baresip::Command(const std::string& command) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(controlPort_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool sent = false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        // ctrl_tcp takes one netstring of JSON per command.
        const std::string json = "{\"command\":\"" + command + "\",\"token\":\"test\"}";
        // A netstring is the payload's byte count, a colon, the payload and a comma: "quit" gives
        // 33 bytes of JSON, so the message starts with "33:". The command is pasted in as it is
        // and must already be valid inside a JSON string.
        const std::string message = std::to_string(json.size()) + ":" + json + ",";
        sent = send(fd, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size());
        char reply[512];
        timeval wait{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sent = sent && recv(fd, reply, sizeof reply, 0) > 0;
    }
    close(fd);
    return sent;
}

std::optional<std::vector<float>> Baresip::Heard() {
    // sndfile writes what the call decoded as dump-...-dec.wav, finished when the call ends.
    const auto deadline = Clock::now() + 5s;
    while (Clock::now() < deadline) {
        for (const auto& entry : fs::directory_iterator(folder_ + "/heard")) {
            const std::string name = entry.path().filename().string();
            std::string why;
            // A recording still being written fails the completeness check and is tried again on
            // the next round, 50 ms later.
            if (name.ends_with("-dec.wav") && WaveComplete(entry.path().string(), why))
                return ReadMono8k(entry.path().string());
        }
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

std::string Baresip::Log() {
    return program_ ? "--- baresip output\n" + program_->Output().Tail(40) + program_->Errors().Tail(20) : "";
}

} // namespace e2e
