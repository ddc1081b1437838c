// SPDX-License-Identifier: Apache-2.0
// linecard-sip at a SIP trunk played by sipp on 127.0.0.1: it registers with
// digest authentication and refreshes the binding before it expires; a wrong
// password is refused, logged without the password and tried again after a
// back-off; a password file others may read is refused before anything
// starts; stopping removes the binding.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <thread>

#include "installation.h"
#include "sip_peer.h"
#include "trunk_scenarios.h"

namespace e2e {
namespace {

// SIP and RTP ports of these tests: 15700-15799.
constexpr int kSipRegister = 15701, kTrunkRegister = 15751;
constexpr int kSipWrongPassword = 15702, kTrunkWrongPassword = 15752;
// SipPeer puts sipp's media on rtpBase + 100; linecard-sip's own RTP range
// is given again (the last --rtp-ports counts) to stay in this block.
constexpr int kRtpBaseRegister = 15660, kRtpBaseWrongPassword = 15670;

std::string Contact(int sipPort) {
    return "sip:trunkuser@127.0.0.1:" + std::to_string(sipPort);
}

std::vector<std::string> TrunkArgs(const std::string& passwordFile, int trunkPort) {
    return {"--lines",         "2",          "--rtp-ports",
            "15720-15729",     "--register", "sip:trunkuser@127.0.0.1:" + std::to_string(trunkPort),
            "--password-file", passwordFile, "--auth-user",
            kTrunkAuthUser};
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
    SipPeer peer(rig, kSipRegister, kRtpBaseRegister);
    const std::string scenario = peer.Scenario("registrar", RegistrarScenario(Contact(kSipRegister), 8));
    peer.Launch(scenario, 1, 0, kTrunkRegister);
    ASSERT_TRUE(peer.Start(TrunkArgs(PasswordFile(kTrunkPassword, 0600), kTrunkRegister)));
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
    SipPeer peer(rig, kSipWrongPassword, kRtpBaseWrongPassword);
    const std::string wrong = "not-the-password";
    // A file the group may read is refused before anything starts.
    const std::string file = PasswordFile(wrong, 0640);
    ChildProcess refused(
        {{E2E_SIP_PROGRAM, "--device-dir", rig.DeviceDir(), "--register",
          "sip:trunkuser@127.0.0.1:" + std::to_string(kTrunkWrongPassword), "--password-file", file},
         {}});
    const auto deadline = Clock::now() + 10s;
    while (refused.Running() && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    const int status = refused.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_TRUE(refused.Errors().WaitForText("mode 0640 lets the group or others at it", 0, 1s))
        << refused.Errors().Tail(5);

    chmod(file.c_str(), 0600);
    const std::string scenario =
        peer.Scenario("registrar", RegistrarScenario(Contact(kSipWrongPassword), 60));
    peer.Launch(scenario, 2, 0, kTrunkWrongPassword); // the first try and the one after the back-off
    ASSERT_TRUE(peer.Start(TrunkArgs(file, kTrunkWrongPassword)));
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

} // namespace
} // namespace e2e
