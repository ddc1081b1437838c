// SPDX-License-Identifier: Apache-2.0
// SIP callers on the real programs: sipp calls linecard-sip, whose lines
// ivrdesk --headless answers with the test installation's menu. Twenty calls
// at once carry RTP both ways and the calls beyond the lines are busy; an
// engine not there yet, an offer without G.711, a CANCEL and OPTIONS get their
// answers; the line ends with BYE when the engine or linecard-sip goes away.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

#include <thread>

#include "baresip.h"
#include "installation.h"
#include "loopback_ports.h"
#include "sip_peer.h"

namespace e2e {
namespace {

constexpr int kSpeechMs = 3000;
constexpr int kRtpPorts = 200; // SipPeer: linecard-sip takes the first 100, its caller the rest

// The number in the `NAME=N` field of a status line; -1 when absent.
long Field(const std::string& line, const std::string& name) {
    const auto at = line.find(" " + name + "=");
    return at == std::string::npos ? -1 : std::atol(line.c_str() + at + name.size() + 2);
}

long PlayedFrames(const std::string& line) {
    return Field(line, "played");
}

// A counter of channel `ch`'s status line: "played" (frames of its callers'
// RTP) or "sent" (packets toward them), over all its calls so far.
long Counter(SipPeer& peer, int ch, const std::string& name = "played") {
    for (const std::string& line : peer.Status())
        if (line.starts_with(std::to_string(ch) + " "))
            return Field(line, name);
    return -1;
}

// Waits until channel `ch` plays more of a caller's RTP than `before`: the
// caller's sipp is past the answer.
testing::AssertionResult WaitRtp(SipPeer& peer, int ch, long before = 0) {
    const auto deadline = Clock::now() + 20s;
    while (Clock::now() < deadline) {
        if (Counter(peer, ch) > before)
            return testing::AssertionSuccess();
        std::this_thread::sleep_for(20ms);
    }
    return testing::AssertionFailure() << "no RTP on channel " << ch << "\n" << peer.Report();
}

// Every port is chosen when the test runs (loopback_ports.h), so that tests
// and test runs side by side never meet on one.
class SipEndToEnd : public testing::Test {
  protected:
    SipEndToEnd() { Install(rig); }
    // Starts linecard-sip with these arguments, then (when `desk`) ivrdesk on it.
    testing::AssertionResult Open(const std::vector<std::string>& args, bool desk = true) {
        peer = std::make_unique<SipPeer>(rig, sipPort, rtpBase);
        if (auto started = peer->Start(args); !started)
            return started;
        return desk ? rig.StartDesk() : testing::AssertionSuccess();
    }

    Rig rig;
    const int sipPort = FreeLoopbackPorts();          // linecard-sip's
    const int sippPort = FreeLoopbackPorts();         // the callers' sipp
    const int rtpBase = FreeLoopbackPorts(kRtpPorts); // linecard-sip's half, then the caller's
    std::unique_ptr<SipPeer> peer;                    // stopped before the rig's console
};

TEST_F(SipEndToEnd, TwentyCallsAtOnceCarryRtpAndTheCallsBeyondTheLinesAreBusy) {
    ASSERT_TRUE(Open({"--cards", "2", "--lines", "10"}));
    const std::string scenario = peer->Scenario("call", CallScenario());
    const SippResult r = peer->Run(scenario, 24, 24, 3000, sippPort);
    EXPECT_EQ(r.Count("INVITE_Sent"), 24) << r.output;
    EXPECT_EQ(r.Count("486_Recv"), 4) << r.output << peer->Report();
    EXPECT_EQ(r.Count("BYE_Sent"), 20) << r.output << peer->Report();
    EXPECT_EQ(r.status, 0) << r.output;
    // Every line played the caller's RTP toward the engine, and the console
    // answered and released every line.
    const auto status = peer->Status();
    int lines = 0;
    for (const std::string& line : status)
        if (line.find(" sip ") != std::string::npos) {
            ++lines;
            EXPECT_GT(PlayedFrames(line), 100) << line;
        }
    EXPECT_EQ(lines, 20);
    for (int ch = 1; ch <= 26; ++ch) {
        if ((ch - 1) % 16 >= 10)
            continue; // absent ports of the 16-port cards
        EXPECT_TRUE(rig.WaitDesk(ch, "line Offhook", 0, 1s)) << "channel " << ch << "\n" << peer->Report();
    }
}

TEST_F(SipEndToEnd, KeysAsEventsAndInfoReachTheMenuAndTheCallersVoiceIsLeftAsAMessage) {
    ASSERT_TRUE(Open({"--lines", "4"}));
    const SippResult r =
        peer->Run(peer->Scenario("voicemail", VoiceMailScenario()), 1, 1, kSpeechMs, sippPort);
    EXPECT_EQ(r.status, 0) << r.output << peer->Report();
    const int ch = 1;
    // Answered with the caller's number at once; key 3 (RFC 4733) chose voice
    // mail, key 9 (SIP INFO) started the recording.
    EXPECT_TRUE(rig.WaitDesk(ch, "caller-id 5551234/Test Caller", 0, 1s)) << peer->Report();
    const auto start = rig.WaitDesk(ch, "prompt end " + rig.P("vm_start").path, 0, 1s);
    ASSERT_TRUE(start) << peer->Report();
    const auto recording = rig.WaitDesk(ch, "recording start ", *start, 1s);
    ASSERT_TRUE(recording) << peer->Report();
    const std::string text = rig.DeskLog().At(*recording).text;
    const std::string path = text.substr(text.find("recording start ") + 16);
    // The BYE released the line and ended the message: a complete file of the speech's length.
    ASSERT_TRUE(rig.WaitDesk(ch, "line Hangup", *recording, 5s)) << peer->Report();
    std::string why;
    const auto deadline = Clock::now() + 10s;
    while (!WaveComplete(path, why) && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(WaveComplete(path, why)) << path << ": " << why;
    const auto info = Inspect(path);
    ASSERT_TRUE(info);
    const double seconds = static_cast<double>(info->frames) / info->rate;
    EXPECT_NEAR(seconds, (500 + kSpeechMs) / 1000.0, 0.6) << path;
}

TEST_F(SipEndToEnd, BaresipIsAnsweredWithItsCallerIdHearsTheWelcomePromptAndHangsUp) {
    ASSERT_TRUE(Open({"--lines", "4"}));
    // baresip's SIP port, the next for its TLS, the one after for ctrl_tcp; RTP in the caller's half.
    const int phonePorts = FreeLoopbackPorts(3);
    Baresip phone(rig, "\"Web Caller\" <sip:5551234@127.0.0.1>", phonePorts, phonePorts + 2,
                  rtpBase + kRtpPorts / 2);
    ASSERT_TRUE(phone.Start("sip:100@127.0.0.1:" + std::to_string(sipPort))) << peer->Report();
    const int ch = 1;
    EXPECT_TRUE(rig.WaitDesk(ch, "caller-id 5551234/Web Caller", 0, 20s)) << peer->Report();
    const auto root = rig.WaitPromptEnd(ch, "root", 0, 20s);
    ASSERT_TRUE(root) << peer->Report();
    // The prompt's end is still on its way (queues, baresip's jitter buffer):
    // the caller hangs up 400 ms of the call's audio later.
    const long sent = Counter(*peer, ch, "sent");
    const auto deadline = Clock::now() + 10s;
    while (Counter(*peer, ch, "sent") < sent + 20 && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(phone.Command("hangup"));
    EXPECT_TRUE(rig.WaitDesk(ch, "line Hangup", *root, 5s)) << peer->Report();
    const auto heard = phone.Heard();
    ASSERT_TRUE(heard) << phone.Log();
    const auto tones = rig.Analyse(*heard);
    ASSERT_FALSE(tones.empty()) << phone.Log();
    EXPECT_EQ(tones.front().name, "root") << Rig::Describe(tones);
    EXPECT_NEAR(tones.front().ContentMs(), rig.P("root").ms, LengthAllowanceMs(tones.front()))
        << Rig::Describe(tones);
}

TEST_F(SipEndToEnd, RefusalsAndOptionsAnswers) {
    ASSERT_TRUE(Open({"--lines", "4"}, false));
    const std::string options = peer->Scenario("options", OptionsScenario());
    const std::string call = peer->Scenario("call", CallScenario());
    // No engine yet: OPTIONS and INVITE are turned away with 503, so a proxy tries elsewhere.
    EXPECT_EQ(peer->Run(options, 1, 1, 0, sippPort).Count("503_Recv"), 1);
    const SippResult early = peer->Run(call, 1, 1, 0, sippPort);
    EXPECT_NE(early.status, 0);
    ASSERT_TRUE(rig.StartDesk());
    EXPECT_EQ(peer->Run(options, 1, 1, 0, sippPort).Count("200_Recv"), 1);
    // Drained for maintenance: the probe and new calls get 503 until SIGUSR2.
    ASSERT_EQ(kill(peer->Program().Pid(), SIGUSR1), 0);
    EXPECT_TRUE(peer->Program().Errors().WaitForText("draining", 0, std::chrono::seconds(10)));
    EXPECT_EQ(peer->Run(options, 1, 1, 0, sippPort).Count("503_Recv"), 1);
    EXPECT_NE(peer->Run(call, 1, 1, 0, sippPort).status, 0);
    ASSERT_EQ(kill(peer->Program().Pid(), SIGUSR2), 0);
    EXPECT_TRUE(peer->Program().Errors().WaitForText("taking calls again", 0, std::chrono::seconds(10)));
    EXPECT_EQ(peer->Run(options, 1, 1, 0, sippPort).Count("200_Recv"), 1);
    const SippResult g729 = peer->Run(peer->Scenario("g729", G729Scenario()), 1, 1, 0, sippPort);
    EXPECT_EQ(g729.Count("488_Recv"), 1) << g729.output;
    const SippResult cancel = peer->Run(peer->Scenario("cancel", CancelScenario()), 1, 1, 0, sippPort);
    EXPECT_EQ(cancel.Count("487_Recv"), 1) << cancel.output << peer->Report();
    // The cancelled call left its line free again.
    const auto status = peer->Status();
    ASSERT_GE(status.size(), 2u);
    EXPECT_NE(status[0].find("line=idle call=0"), std::string::npos) << status[0];
}

TEST_F(SipEndToEnd, LinesEndWithByeWhenTheEngineOrTheCardGoes) {
    ASSERT_TRUE(Open({"--lines", "4"}));
    const std::string held = peer->Scenario("held", HeldScenario());

    // The console stops: its engine closes the card, every call gets BYE.
    peer->Launch(held, 2, 0, sippPort);
    ASSERT_TRUE(WaitRtp(*peer, 1));
    ASSERT_TRUE(WaitRtp(*peer, 2));
    EXPECT_EQ(rig.Desk().Stop(), 0);
    SippResult r = peer->Finish();
    EXPECT_EQ(r.Count("BYE_Recv"), 2) << r.output << peer->Report();
    EXPECT_EQ(r.status, 0) << r.output;

    // linecard-sip is told to stop: BYE to every call, then it exits cleanly.
    ASSERT_TRUE(rig.StartDesk());
    const long before = Counter(*peer, 1);
    peer->Launch(held, 1, 0, sippPort);
    ASSERT_TRUE(WaitRtp(*peer, 1, before));
    const int status = peer->Program().Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    r = peer->Finish();
    EXPECT_EQ(r.Count("BYE_Recv"), 1) << r.output << peer->Report();
}

} // namespace
} // namespace e2e
