// SPDX-License-Identifier: Apache-2.0
// SIP phones as the telephone sets, on the real programs: baresip phones
// register with linecard-sip with digest authentication (a wrong password is
// challenged, then refused, and never logged); a caller (a second baresip)
// transfers to extension 200 and the phone registered as 200 rings with the
// caller's number, answers, both hear each other, and the phone's hang-up
// takes the caller back to the menu. Message waiting and the operator's
// tools on a phone: sip_operator_tools_test.cpp.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <thread>

#include "baresip.h"
#include "installation.h"
#include "loopback_ports.h"
#include "sip_sets.h"

namespace e2e {
namespace {

constexpr int kCallerSilentMs = 12000; // from the call's start: the menu, the keys, the set ringing
constexpr int kCallerPauseMs = 2000;   // between the caller's words

class SipSetsEndToEnd : public testing::Test {
  protected:
    Rig rig;
    SipSets sets{rig};
    std::unique_ptr<SipPeer>& peer = sets.peer;
};

TEST_F(SipSetsEndToEnd, PhonesRegisterWithDigestAndAWrongPasswordIsRefusedUnlogged) {
    // A users file others may read is refused before anything listens.
    const std::string& users = sets.UsersFile();
    chmod(users.c_str(), 0644);
    ChildProcess refused({{E2E_SIP_PROGRAM, "--device-dir", rig.DeviceDir(), "--listen",
                           "127.0.0.1:" + std::to_string(FreeLoopbackPorts()), "--users", users},
                          {}});
    EXPECT_TRUE(refused.Errors().WaitForText("make it 0600", 0, 10s)) << refused.Errors().Tail(5);
    for (const auto deadline = Clock::now() + 10s; refused.Running() && Clock::now() < deadline;)
        std::this_thread::sleep_for(20ms);
    const int status = refused.Stop(5000ms);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    chmod(users.c_str(), 0600);

    const SetPorts ports = FreeSetPorts(); // chosen now: test runs side by side never meet on one
    ASSERT_TRUE(sets.Open(ports, false));
    auto phone = sets.Phone(ports.phone, "200", kSetPassword, "phone");
    ASSERT_TRUE(phone->Start(""));
    ASSERT_TRUE(sets.Registered(*phone, "200"));
    EXPECT_TRUE(peer->Program().Errors().WaitForText("set 1 (extension 200): registered at sip:200", 0, 5s))
        << peer->Report();

    auto intruder = sets.Phone(ports.caller, "201", "not-" + std::string(kSetPassword), "intruder");
    ASSERT_TRUE(intruder->Start(""));
    EXPECT_TRUE(intruder->Output().WaitForText("403 Forbidden", 0, 15s)) << intruder->Log() << peer->Report();
    auto& log = peer->Program().Errors();
    EXPECT_TRUE(log.WaitForText("REGISTER of extension 201 from 127.0.0.1:" + std::to_string(ports.caller) +
                                    ": wrong password (1 of 3)",
                                0, 5s))
        << peer->Report();
    EXPECT_TRUE(log.WaitForText("wrong password (3 of 3), refused", 0, 5s)) << peer->Report();
    EXPECT_FALSE(log.WaitForText(kSetPassword, 0, 0ms)) << peer->Report();
    EXPECT_FALSE(peer->Program().Output().WaitForText(kSetPassword, 0, 0ms));

    // An extension that does not exist is answered as a wrong password is,
    // so the answers do not tell which extensions exist.
    intruder.reset();
    auto stranger = sets.Phone(ports.caller, "999", "guess", "stranger");
    ASSERT_TRUE(stranger->Start(""));
    EXPECT_TRUE(stranger->Output().WaitForText("403 Forbidden", 0, 15s)) << stranger->Log() << peer->Report();
    EXPECT_TRUE(log.WaitForText("REGISTER of extension 999 from 127.0.0.1:" + std::to_string(ports.caller) +
                                    ": unknown user (1 of 3)",
                                0, 5s))
        << peer->Report();
    EXPECT_FALSE(stranger->Output().WaitForText("404", 0, 0ms)) << stranger->Log();
    const auto status_lines = peer->Status();
    ASSERT_GE(status_lines.size(), 10u);
    EXPECT_NE(status_lines[8].find("9 set hook=on"), std::string::npos) << status_lines[8];
}

TEST_F(SipSetsEndToEnd, ACallerTransferredToExtension200TalksWithThePhoneUntilItHangsUp) {
    const SetPorts ports = FreeSetPorts();
    ASSERT_TRUE(sets.Open(ports, true));
    const Prompt& setTalk = rig.P("set_talk");
    const Prompt& callerTalk = rig.P("caller_talk");
    auto phone = sets.Phone(ports.phone, "200", kSetPassword, "phone");
    // The phone speaks once the bridge has begun (it skips its first 0.8 s).
    phone->SetVoice(Spoken({{0, 1500}, {setTalk.hz, setTalk.ms}, {0, 20000}}));
    ASSERT_TRUE(phone->Start(""));
    ASSERT_TRUE(sets.Registered(*phone, "200"));

    auto callerPhone = sets.Caller(ports.caller);
    Baresip& caller = *callerPhone;
    // The caller is silent while it dials (a tone over its keys would hide
    // them), then speaks now and then.
    std::vector<std::pair<double, int>> talk = {{0, kCallerSilentMs}};
    for (int i = 0; i < 10; ++i)
        talk.insert(talk.end(), {{callerTalk.hz, callerTalk.ms}, {0, kCallerPauseMs}});
    caller.SetVoice(Spoken(talk));
    const auto called = Clock::now();
    ASSERT_TRUE(caller.Start("sip:100@127.0.0.1:" + std::to_string(ports.sip))) << peer->Report();
    const int ch = 1;
    ASSERT_TRUE(rig.WaitPromptEnd(ch, "root", 0, 20s)) << peer->Report();
    size_t from = rig.DeskLog().Size();
    ASSERT_TRUE(caller.Command("sndcode 4"));
    ASSERT_TRUE(rig.WaitPromptEnd(ch, "switch", from)) << peer->Report() << caller.Log();
    for (const char* key : {"sndcode 2", "sndcode 0", "sndcode 0"}) {
        ASSERT_TRUE(caller.Command(key));
        std::this_thread::sleep_for(300ms); // pacing between keys, as a person dials
    }
    // The caller's tone would have hidden its keys.
    ASSERT_LT(Clock::now(), called + std::chrono::milliseconds(kCallerSilentMs)) << "the machine is too slow";
    // The set rings, the phone is called with the caller's number and answers.
    EXPECT_TRUE(peer->Program().Errors().WaitForText(
        "set 1 (extension 200): calling its phone, caller " + std::string(kListedCaller), 0, 20s))
        << peer->Report();
    EXPECT_TRUE(phone->Output().WaitForText(kListedCaller, 0, 20s)) << phone->Log();
    ASSERT_TRUE(rig.WaitDesk(kSetChannel, "handset Offhook", from, 20s)) << peer->Report() << phone->Log();
    // Pacing: the phone has spoken, and the caller has said one whole word
    // after the bridge's first 0.8 s (a word comes every tone + pause).
    const auto lifted = Clock::now();
    std::this_thread::sleep_until(
        std::max({lifted + std::chrono::milliseconds(1500 + setTalk.ms + 500),
                  lifted + std::chrono::milliseconds(800 + 2 * callerTalk.ms + kCallerPauseMs + 300),
                  called + std::chrono::milliseconds(kCallerSilentMs + callerTalk.ms + 1500)}));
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
