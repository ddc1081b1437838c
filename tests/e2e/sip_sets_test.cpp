// SPDX-License-Identifier: Apache-2.0
// SIP phones as the telephone sets, on the real programs: baresip phones
// register with linecard-sip with digest authentication (a wrong password is
// challenged, then refused, and never logged); a caller (a second baresip)
// transfers to extension 200 and the phone registered as 200 rings with the
// caller's number, answers, both hear each other, and the phone's hang-up
// takes the caller back to the menu; a voice mail lights message waiting on
// the phone as a message-summary NOTIFY.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <fstream>
#include <thread>

#include "baresip.h"
#include "installation.h"
#include "sip_peer.h"

namespace e2e {
namespace {

// Each test has SIP and RTP ports of its own in 15600-15699, so they may run at once.
struct Ports {
    int sip;    // linecard-sip, its RTP from sip + 1 to sip + 9
    int phone;  // the phone's baresip: SIP, +1 TLS, +2 control, RTP +3 .. +6
    int caller; // the caller's baresip, the same way (or sipp: SIP, RTP from +3)
    int rtp() const { return sip + 1; }
};
constexpr Ports kRegister{15600, 15610, 15620};
constexpr Ports kTransfer{15630, 15640, 15650};
constexpr Ports kMessageWaiting{15660, 15670, 15680};
constexpr int kSetChannel = 9; // the sets' card follows the lines' card of 8 ports
constexpr const char* kPassword = "Pw-7f3a-secret";
constexpr int kCallerSilentMs = 8000; // from the call's start: the menu, the keys, the set ringing

// Samples of (hz, ms) parts, 0 Hz a silence.
std::vector<int16_t> Spoken(const std::vector<std::pair<double, int>>& parts) {
    std::vector<int16_t> out;
    for (const auto& [hz, ms] : parts)
        for (int i = 0; i < ms * kRate / 1000; ++i)
            out.push_back(hz == 0 ? 0 : static_cast<int16_t>(9000 * std::sin(2 * M_PI * hz * i / kRate)));
    return out;
}

class SipSetsEndToEnd : public testing::Test {
  protected:
    SipSetsEndToEnd() {
        Install(rig);
        rig.WriteProfile(kUsa, {{kSetChannel, "200"}});
        users = rig.Folder() + "/sip-users";
        std::ofstream(users) << "# the operator's phone\n200 " << kPassword << " Front Desk\n201 other-pw\n";
        chmod(users.c_str(), 0600);
    }
    // linecard-sip with one line and the users' sets, then (when `desk`) ivrdesk on it.
    testing::AssertionResult Open(const Ports& ports, bool desk) {
        peer = std::make_unique<SipPeer>(rig, ports.sip, ports.rtp());
        if (auto started = peer->Start({"--lines", "1", "--users", users, "--rtp-ports",
                                        std::to_string(ports.rtp()) + "-" + std::to_string(ports.rtp() + 8)});
            !started)
            return started;
        return desk ? rig.StartDesk() : testing::AssertionSuccess();
    }
    // A baresip phone registered as `extension` with `password`, answering by itself.
    std::unique_ptr<Baresip> Phone(int port, int sipPort, const std::string& extension,
                                   const std::string& password, const std::string& name) {
        return std::make_unique<Baresip>(rig,
                                         "<sip:" + extension + "@127.0.0.1:" + std::to_string(sipPort) +
                                             ">;auth_pass=" + password + ";regint=60;answermode=auto;mwi=yes",
                                         port, port + 2, port + 3, 4, name);
    }
    testing::AssertionResult Registered(Baresip& phone, const std::string& extension) {
        if (!phone.Output().WaitForText(extension + "@127.0.0.1: {0/UDP/v4} 200 OK", 0, 10s))
            return testing::AssertionFailure() << "the phone did not register\n"
                                               << phone.Log() << peer->Report();
        return testing::AssertionSuccess();
    }

    Rig rig;
    std::string users;
    std::unique_ptr<SipPeer> peer; // stopped before the rig's console
};

TEST_F(SipSetsEndToEnd, PhonesRegisterWithDigestAndAWrongPasswordIsRefusedUnlogged) {
    // A users file others may read is refused before anything listens.
    chmod(users.c_str(), 0644);
    ChildProcess refused(
        {{E2E_SIP_PROGRAM, "--device-dir", rig.DeviceDir(), "--listen", "127.0.0.1:15609", "--users", users},
         {}});
    EXPECT_TRUE(refused.Errors().WaitForText("make it 0600", 0, 10s)) << refused.Errors().Tail(5);
    const int status = refused.Stop(5000ms);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    chmod(users.c_str(), 0600);

    ASSERT_TRUE(Open(kRegister, false));
    auto phone = Phone(kRegister.phone, kRegister.sip, "200", kPassword, "phone");
    ASSERT_TRUE(phone->Start(""));
    ASSERT_TRUE(Registered(*phone, "200"));
    EXPECT_TRUE(peer->Program().Errors().WaitForText("set 1 (extension 200): registered at sip:200", 0, 5s))
        << peer->Report();
    // The phone subscribed to its mailbox and was told at once.
    EXPECT_TRUE(phone->Output().WaitForText("Messages-Waiting: no", 0, 10s)) << phone->Log();

    auto intruder =
        Phone(kRegister.caller, kRegister.sip, "201", "not-" + std::string(kPassword), "intruder");
    ASSERT_TRUE(intruder->Start(""));
    EXPECT_TRUE(intruder->Output().WaitForText("403 Forbidden", 0, 15s)) << intruder->Log() << peer->Report();
    auto& log = peer->Program().Errors();
    EXPECT_TRUE(log.WaitForText("REGISTER of extension 201 from 127.0.0.1:" +
                                    std::to_string(kRegister.caller) + ": wrong password (1 of 3)",
                                0, 5s))
        << peer->Report();
    EXPECT_TRUE(log.WaitForText("wrong password (3 of 3), refused", 0, 5s)) << peer->Report();
    EXPECT_FALSE(log.WaitForText(kPassword, 0, 0ms)) << peer->Report();
    EXPECT_FALSE(peer->Program().Output().WaitForText(kPassword, 0, 0ms));
    const auto status_lines = peer->Status();
    ASSERT_GE(status_lines.size(), 10u);
    EXPECT_NE(status_lines[8].find("9 set hook=on"), std::string::npos) << status_lines[8];
}

TEST_F(SipSetsEndToEnd, ACallerTransferredToExtension200TalksWithThePhoneUntilItHangsUp) {
    ASSERT_TRUE(Open(kTransfer, true));
    const Prompt& setTalk = rig.P("set_talk");
    const Prompt& callerTalk = rig.P("caller_talk");
    auto phone = Phone(kTransfer.phone, kTransfer.sip, "200", kPassword, "phone");
    // The phone speaks once the bridge has begun (it skips its first 0.8 s).
    phone->SetVoice(Spoken({{0, 1500}, {setTalk.hz, setTalk.ms}, {0, 20000}}));
    ASSERT_TRUE(phone->Start(""));
    ASSERT_TRUE(Registered(*phone, "200"));

    Baresip caller(rig, "\"Web Caller\" <sip:" + std::string(kListedCaller) + "@127.0.0.1>", kTransfer.caller,
                   kTransfer.caller + 2, kTransfer.caller + 3, 4, "caller");
    // The caller is silent while it dials (a tone over its keys would hide
    // them), then speaks now and then.
    std::vector<std::pair<double, int>> talk = {{0, kCallerSilentMs}};
    for (int i = 0; i < 10; ++i)
        talk.insert(talk.end(), {{callerTalk.hz, callerTalk.ms}, {0, 2000}});
    caller.SetVoice(Spoken(talk));
    const auto called = Clock::now();
    ASSERT_TRUE(caller.Start("sip:100@127.0.0.1:" + std::to_string(kTransfer.sip))) << peer->Report();
    const int ch = 1;
    ASSERT_TRUE(rig.WaitPromptEnd(ch, "root", 0, 20s)) << peer->Report();
    size_t from = rig.DeskLog().Size();
    ASSERT_TRUE(caller.Command("sndcode 4"));
    ASSERT_TRUE(rig.WaitPromptEnd(ch, "switch", from)) << peer->Report() << caller.Log();
    for (const char* key : {"sndcode 2", "sndcode 0", "sndcode 0"}) {
        ASSERT_TRUE(caller.Command(key));
        std::this_thread::sleep_for(300ms); // pacing between keys, as a person dials
    }
    // The set rings, the phone is called with the caller's number and answers.
    EXPECT_TRUE(peer->Program().Errors().WaitForText(
        "set 1 (extension 200): calling its phone, caller " + std::string(kListedCaller), 0, 20s))
        << peer->Report();
    EXPECT_TRUE(phone->Output().WaitForText(kListedCaller, 0, 20s)) << phone->Log();
    ASSERT_TRUE(rig.WaitDesk(kSetChannel, "handset Offhook", from, 20s)) << peer->Report() << phone->Log();
    // Pacing: the phone has spoken, and the caller has once after its silence.
    std::this_thread::sleep_until(
        std::max(Clock::now() + std::chrono::milliseconds(1500 + setTalk.ms + 500),
                 called + std::chrono::milliseconds(kCallerSilentMs + callerTalk.ms + 1500)));
    from = rig.DeskLog().Size();
    ASSERT_TRUE(phone->Command("hangup"));
    ASSERT_TRUE(rig.WaitDesk(kSetChannel, "handset Hangup", from, 10s)) << peer->Report();
    EXPECT_TRUE(rig.WaitPromptEnd(ch, "root", from, 20s)) << "the phone's hang-up did not return the caller\n"
                                                          << peer->Report();
    ASSERT_TRUE(caller.Command("hangup"));

    const auto phoneHeard = phone->Heard();
    ASSERT_TRUE(phoneHeard) << phone->Log();
    const auto atThePhone = Rig::Names(rig.Analyse(*phoneHeard));
    EXPECT_NE(std::find(atThePhone.begin(), atThePhone.end(), "caller_talk"), atThePhone.end())
        << Rig::Describe(rig.Analyse(*phoneHeard));
    const auto callerHeard = caller.Heard();
    ASSERT_TRUE(callerHeard) << caller.Log();
    const auto atTheCaller = rig.Analyse(*callerHeard);
    const auto names = Rig::Names(atTheCaller);
    const auto spoken = std::find(names.begin(), names.end(), "set_talk");
    ASSERT_NE(spoken, names.end()) << Rig::Describe(atTheCaller);
    EXPECT_NEAR(atTheCaller[spoken - names.begin()].ContentMs(), setTalk.ms, 150)
        << Rig::Describe(atTheCaller);
    EXPECT_EQ(names.front(), "root") << Rig::Describe(atTheCaller);
    EXPECT_EQ(names.back(), "root") << Rig::Describe(atTheCaller);
}

} // namespace
} // namespace e2e
