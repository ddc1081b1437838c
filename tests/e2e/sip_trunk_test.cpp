// SPDX-License-Identifier: Apache-2.0
// linecard-sip at a SIP trunk played by sipp on 127.0.0.1: it registers with
// digest authentication and refreshes the binding before it expires; a wrong
// password is refused, logged without the password and tried again after a
// back-off; a password file others may read is refused before anything
// starts; stopping removes the binding. The engine, in this process, places
// calls through it, and its call-progress detector classifies each answer of
// the trunk as it would on an analog line; a flash and a number transfer a
// call by REFER; the trunk's calls to the contact take the line of the
// number in To.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "installation.h"
#include "linecard.h"
#include "loopback_ports.h"
#include "sip_peer.h"
#include "trunk_scenarios.h"

namespace e2e {
namespace {

// Ports are chosen when a test runs, so runs side by side never meet on one.
constexpr int kRtpPorts = 200; // SipPeer: linecard-sip takes the first 100, sipp the rest

// The ports of one test: linecard-sip's SIP, the trunk's (sipp), the RTP block.
struct Ports {
    int sip = FreeLoopbackPorts();
    int trunk = FreeLoopbackPorts();
    int rtp = FreeLoopbackPorts(kRtpPorts);
};

std::string Contact(int sipPort) {
    return "sip:trunkuser@127.0.0.1:" + std::to_string(sipPort);
}

// linecard-sip's settings: two lines, registered at the trunk.
std::vector<std::string> TrunkArgs(const std::string& passwordFile, int trunkPort) {
    return {"--lines",         "2",
            "--register",      "sip:trunkuser@127.0.0.1:" + std::to_string(trunkPort),
            "--password-file", passwordFile,
            "--auth-user",     kTrunkAuthUser};
}

// The trunk line of linecard-sip's status.
std::string TrunkLine(SipPeer& peer) {
    for (const std::string& line : peer.Status())
        if (line.starts_with("trunk "))
            return line;
    return {};
}

class SipTrunk : public testing::Test {
  protected:
    SipTrunk() { Install(rig); }
    std::string PasswordFile(const std::string& password, mode_t mode) {
        const std::string path = rig.Folder() + "/trunk.password";
        std::ofstream(path) << password << "\n";
        chmod(path.c_str(), mode);
        return path;
    }

    Rig rig;
};

TEST_F(SipTrunk, RegistersWithDigestAndRefreshesTheBindingBeforeItExpires) {
    const Ports ports;
    SipPeer peer(rig, ports.sip, ports.rtp);
    const std::string scenario = peer.Scenario("registrar", RegistrarScenario(Contact(ports.sip), 8));
    peer.Launch(scenario, 1, 0, ports.trunk);
    ASSERT_TRUE(peer.Start(TrunkArgs(PasswordFile(kTrunkPassword, 0600), ports.trunk)));
    LineLog& log = peer.Program().Errors();
    const auto registered = log.WaitForText("registered, expires in 8 s", 0, 20s);
    ASSERT_TRUE(registered) << peer.Report();
    EXPECT_NE(TrunkLine(peer).find("state=registered expires=8"), std::string::npos) << TrunkLine(peer);
    // sipp's scenario fails unless the refresh comes within the 8 s granted.
    const auto refreshed = log.WaitForText("registration refreshed, expires in 8 s", *registered, 20s);
    ASSERT_TRUE(refreshed) << peer.Report();
    const auto gap = log.At(*refreshed).at - log.At(*registered).at;
    std::printf("trunk: refreshed %lld ms after the 8 s binding was granted\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(gap).count()));
    EXPECT_NE(TrunkLine(peer).find("registrations=2 failures=0 last=200 OK"), std::string::npos)
        << TrunkLine(peer);
    // Told to stop, it removes the binding (sipp's scenario ends with it).
    const int status = peer.Program().Stop(10s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const SippResult r = peer.Finish(20);
    EXPECT_EQ(r.status, 0) << r.output;
}

TEST_F(SipTrunk, AWrongPasswordIsRefusedLoggedWithoutItAndTriedAgainAfterABackOff) {
    const Ports ports;
    SipPeer peer(rig, ports.sip, ports.rtp);
    const std::string wrong = "not-the-password";
    // A file the group may read is refused before anything starts.
    const std::string file = PasswordFile(wrong, 0640);
    ChildProcess refused({{E2E_SIP_PROGRAM, "--device-dir", rig.DeviceDir(), "--register",
                           "sip:trunkuser@127.0.0.1:" + std::to_string(ports.trunk), "--password-file", file},
                          {}});
    const auto deadline = Clock::now() + 10s;
    while (refused.Running() && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    const int status = refused.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_TRUE(refused.Errors().WaitForText("mode 0640 lets the group or others at it", 0, 1s))
        << refused.Errors().Tail(5);

    chmod(file.c_str(), 0600);
    const std::string scenario = peer.Scenario("registrar", RegistrarScenario(Contact(ports.sip), 60));
    peer.Launch(scenario, 2, 0, ports.trunk); // the first try and the one after the back-off
    ASSERT_TRUE(peer.Start(TrunkArgs(file, ports.trunk)));
    LineLog& log = peer.Program().Errors();
    const auto first = log.WaitForText("registration failed (403 Forbidden), next try in 1 s", 0, 20s);
    ASSERT_TRUE(first) << peer.Report();
    const auto second = log.WaitForText("registration failed (403 Forbidden), next try in 2 s", *first, 20s);
    ASSERT_TRUE(second) << peer.Report();
    EXPECT_GE(log.At(*second).at - log.At(*first).at, 900ms);
    EXPECT_NE(TrunkLine(peer).find("state=failed expires=0 registrations=0 failures=2"), std::string::npos)
        << TrunkLine(peer);
    EXPECT_EQ(peer.Finish(20).status, 0);
    for (const StampedLine& line : log.Lines())
        EXPECT_EQ(line.text.find(wrong), std::string::npos) << "the log shows the password: " << line.text;
}

// The call-progress classes the engine reports on channel 0 (EVT_TONE).
struct ToneLog {
    std::mutex lock; // guards tones
    std::condition_variable changed;
    std::vector<uintptr_t> tones;

    size_t Size() {
        std::lock_guard hold(lock);
        return tones.size();
    }
    // Whether `tone` is reported at or after index `from` within `timeout`.
    bool Wait(uintptr_t tone, size_t from, std::chrono::seconds timeout) {
        std::unique_lock hold(lock);
        return changed.wait_for(hold, timeout, [&] {
            return std::find(tones.begin() + static_cast<std::ptrdiff_t>(std::min(from, tones.size())),
                             tones.end(), tone) != tones.end();
        });
    }
    uintptr_t Last() {
        std::lock_guard hold(lock);
        return tones.empty() ? 0 : tones.back();
    }
    std::string Text() {
        std::lock_guard hold(lock);
        std::string out;
        for (uintptr_t t : tones)
            out += std::to_string(t) + " ";
        return out;
    }
};

uint32_t OnEngineEvent(uint32_t word, uintptr_t value, uintptr_t user) {
    if (LC_EventCode(word) == EVT_TONE && LC_EventChannel(word) == 0) {
        auto* log = reinterpret_cast<ToneLog*>(user);
        std::lock_guard hold(log->lock);
        log->tones.push_back(value);
        log->changed.notify_all();
    }
    return 0;
}

class SipCallOut : public SipTrunk {
  protected:
    static constexpr uint8_t kTaiwan = 65; // ring-back 1 s on, 2 s off: classified in about 3 s

    void SetUp() override {
        peer = std::make_unique<SipPeer>(rig, ports.sip, ports.rtp);
        peer->Launch(peer->Scenario("plainregistrar", PlainRegistrarScenario(Contact(ports.sip))), 1, 0,
                     ports.trunk);
        const std::string map = rig.Folder() + "/ports.map";
        std::ofstream(map) << "1 *\n2 100\n";
        std::vector<std::string> args = TrunkArgs(PasswordFile(kTrunkPassword, 0600), ports.trunk);
        args.insert(args.end(), {"--port-map", map});
        ASSERT_TRUE(peer->Start(args));
        ASSERT_TRUE(peer->Program().Errors().WaitForText("registered", 0, 20s)) << peer->Report();
        ASSERT_EQ(peer->Finish(20).status, 0);
        ::setenv("LINECARD_DEVICE_DIR", rig.DeviceDir().c_str(), 1);
        const OpenSettings settings{kTaiwan, 1, 160};
        ASSERT_EQ(LC_DeviceIoOpen(&OnEngineEvent, reinterpret_cast<uintptr_t>(&tones), &settings), LC_OK);
        open = true;
        const uint8_t on = LC_TONE_DETECT_ON;
        ASSERT_EQ(LC_DeviceIoControl(CMD_FXO_TONE_DETECT, 0, &on, 1, nullptr, 0), LC_OK);
    }
    void TearDown() override {
        if (open) {
            EXPECT_EQ(LC_DeviceIoClose(), LC_OK);
        }
    }
    // Channel 1's line of linecard-sip's status.
    std::string Line() {
        for (const std::string& line : peer->Status())
            if (line.starts_with("1 "))
                return line;
        return {};
    }
    long Played() {
        const std::string line = Line();
        const auto at = line.find(" played=");
        return at == std::string::npos ? -1 : std::atol(line.c_str() + at + 8);
    }
    // Waits until channel 1's status line holds `text` and, when `playedAbove`
    // is given, its far end's audio has reached the port beyond that count.
    testing::AssertionResult WaitLine(const std::string& text, long playedAbove = -1) {
        const auto deadline = Clock::now() + 20s;
        while (Clock::now() < deadline) {
            const std::string line = Line();
            if (line.find(text) != std::string::npos && Played() > playedAbove)
                return testing::AssertionSuccess();
            std::this_thread::sleep_for(20ms);
        }
        return testing::AssertionFailure() << "no '" << text << "' on channel 1: " << Line() << "\n"
                                           << peer->Report();
    }

    const Ports ports;
    std::unique_ptr<SipPeer> peer;
    ToneLog tones;
    bool open = false;
};

TEST_F(SipCallOut, EachAnswerOfTheTrunkReachesTheEnginesCallProgressAsOnAnAnalogLine) {
    struct Case {
        int code;
        uintptr_t tone;    // the class the engine reports; 0: none awaited
        const char* state; // the call's state on the line
    };
    const std::vector<Case> cases = {
        {180, LC_TONE_RINGBACK, "out=ringback"},
        {486, LC_TONE_BUSY, "out=busy"},
        {404, LC_TONE_CONGESTION, "out=congestion"},
        {480, LC_TONE_CONGESTION, "out=congestion"},
        {503, LC_TONE_CONGESTION, "out=congestion"},
        {183, 0, "out=early-media"},
        {200, 0, "out=connected"},
    };
    const std::string number = "5551234";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        peer->Launch(peer->Scenario("call" + std::to_string(c.code), TrunkCallScenario(c.code)), 1, 3000,
                     ports.trunk);
        const size_t seized = tones.Size();
        const bool heard_dial_tone = tones.Last() == LC_TONE_DIAL;
        ASSERT_EQ(LC_DeviceIoControl(CMD_FXO_OFFHOOK, 0, nullptr, 0, nullptr, 0), LC_OK);
        // Seized, the line gives dial tone; the engine's detector must have
        // taken it before the dialling starts (as any dialler waits for it),
        // or the next call's busy or congestion tone reads as a repeat.
        ASSERT_TRUE(WaitLine("line=dialtone"));
        if (!heard_dial_tone) {
            ASSERT_TRUE(tones.Wait(LC_TONE_DIAL, seized, 10s)) << tones.Text() << peer->Report();
        }
        ASSERT_EQ(
            LC_DeviceIoControl(CMD_DIAL, 0, number.data(), static_cast<uint32_t>(number.size()), nullptr, 0),
            LC_OK);
        const size_t dialled = tones.Size();
        if (c.tone != 0) {
            EXPECT_TRUE(tones.Wait(c.tone, dialled, 20s)) << tones.Text() << "\n" << Line() << peer->Report();
        }
        // Early media and the answered call carry the trunk's audio to the
        // port (the count starts again with each call's media).
        EXPECT_TRUE(WaitLine(c.state, c.tone == 0 ? 50 : -1));
        if (c.code == 183) {
            EXPECT_TRUE(WaitLine("out=connected"));
        }
        ASSERT_EQ(LC_DeviceIoControl(CMD_FXO_ONHOOK, 0, nullptr, 0, nullptr, 0), LC_OK);
        // sipp's scenario ends with the CANCEL, the BYE or the ACK it waits for.
        const SippResult r = peer->Finish(30);
        EXPECT_EQ(r.status, 0) << r.output << peer->Report();
        EXPECT_EQ(r.Count("ACK_Recv"), 2) << r.output; // of the challenge and of the final answer
        EXPECT_EQ(r.Count("BYE_Recv"), c.tone == 0 ? 1 : 0) << r.output;
        EXPECT_EQ(r.Count("CANCEL_Recv"), c.code == 180 ? 1 : 0) << r.output;
        EXPECT_TRUE(WaitLine("line=idle call=0"));
        std::this_thread::sleep_for(500ms); // the engine's hook guard time
    }
    EXPECT_TRUE(peer->Program().Errors().WaitForText(
        "calling sip:5551234@127.0.0.1:" + std::to_string(ports.trunk), 0, 1s));
}

TEST_F(SipCallOut, AFlashAndANumberOnAConnectedCallTransferItByRefer) {
    const std::string target = "sip:200@127.0.0.1:" + std::to_string(ports.trunk);
    peer->Launch(peer->Scenario("refer", TrunkReferScenario(target)), 1, 0, ports.trunk);
    const uint16_t flash[3] = {25, 300, 200}; // minimum, maximum, flash time: within --flash-max
    ASSERT_EQ(LC_DeviceIoControl(CMD_SET_FLASH_TIMING, 0, flash, sizeof flash, nullptr, 0), LC_OK);
    ASSERT_EQ(LC_DeviceIoControl(CMD_FXO_OFFHOOK, 0, nullptr, 0, nullptr, 0), LC_OK);
    ASSERT_TRUE(tones.Wait(LC_TONE_DIAL, 0, 10s)) << tones.Text() << peer->Report();
    ASSERT_EQ(LC_DeviceIoControl(CMD_DIAL, 0, "5551234", 7, nullptr, 0), LC_OK);
    ASSERT_TRUE(WaitLine("out=connected", 50));
    LineLog& log = peer->Program().Errors();
    const size_t before = log.Size();
    ASSERT_EQ(LC_DeviceIoControl(CMD_FXO_FLASH, 0, nullptr, 0, nullptr, 0), LC_OK);
    ASSERT_TRUE(log.WaitForText("line 1 flashed", before, 10s)) << peer->Report();
    ASSERT_EQ(LC_DeviceIoControl(CMD_DIAL, 0, "200", 3, nullptr, 0), LC_OK);
    EXPECT_TRUE(log.WaitForText("line 1: transferring to " + target, before, 10s)) << peer->Report();
    EXPECT_TRUE(log.WaitForText("line 1: transferred (202 Accepted)", before, 10s)) << peer->Report();
    // The far end went to the target: this leg ended with BYE, the engine
    // heard the far end clear.
    const SippResult r = peer->Finish(30);
    EXPECT_EQ(r.status, 0) << r.output << peer->Report();
    EXPECT_EQ(r.Count("REFER_Recv"), 1) << r.output;
    EXPECT_EQ(r.Count("BYE_Recv"), 1) << r.output;
    EXPECT_TRUE(tones.Wait(LC_TONE_BUSY, 0, 10s)) << tones.Text();
}

TEST_F(SipCallOut, ACallFromTheTrunkToTheContactTakesTheLineOfTheNumberInTo) {
    // The port map gives number 100 line 2 only: a call that took the
    // request URI's user (the contact's) would ring line 1.
    peer->Launch(peer->Scenario("invite", TrunkInviteScenario("trunkuser", "100")), 1, 2000, ports.trunk);
    const auto deadline = Clock::now() + 20s;
    bool rang = false;
    while (!rang && Clock::now() < deadline) {
        for (const std::string& line : peer->Status())
            rang = rang || (line.starts_with("2 ") && line.find("line=ringing") != std::string::npos);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(rang) << peer->Report();
    EXPECT_NE(Line().find("line=idle"), std::string::npos) << Line();
    const SippResult r = peer->Finish(30);
    EXPECT_EQ(r.status, 0) << r.output << peer->Report();
    EXPECT_EQ(r.Count("487_Recv"), 1) << r.output;
}

} // namespace
} // namespace e2e
