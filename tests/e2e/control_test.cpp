// SPDX-License-Identifier: Apache-2.0
// The administrator's live view on the real programs: ivrdesk-ctl asks the
// running console for its status and channels during a call, follows the
// finished calls and hangs a call up; clients that misbehave (an overlong
// line, a silence, a follower that never reads, too many at once, another
// user) are refused or dropped while the console goes on answering.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "installation.h"

namespace e2e {
namespace {

struct CtlResult {
    int status = -1;
    std::string out; // standard output and standard error
};

CtlResult Ctl(const std::string& socket, const std::string& args) {
    const std::string cmd = std::string(E2E_CTL_PROGRAM) + " --socket " + socket + " " + args + " 2>&1";
    CtlResult result;
    std::FILE* p = popen(cmd.c_str(), "r");
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p))
        result.out += buffer;
    const int status = pclose(p);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A raw client of the socket; -1 when it cannot connect.
int Connect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

// What the server sends until it closes the connection (bounded wait).
std::string ReadToEnd(int fd) {
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string text;
    char buffer[1024];
    ssize_t n = 0;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

class EndToEndControl : public testing::Test {
  protected:
    void SetUp() override {
        Install(rig_);
        socket_ = rig_.Folder() + "/run/control";
        ASSERT_TRUE(rig_.StartSim({"OOOOSSSS"}));
        rig_.LaunchDesk({{"IVRDESK_CONTROL", socket_}});
        ASSERT_TRUE(rig_.WaitDeskOpen(true)) << rig_.Report();
    }

    Rig rig_;
    std::string socket_;
};

TEST_F(EndToEndControl, StatusChannelsFollowAndHangupDuringACall) {
    EXPECT_EQ(std::filesystem::status(socket_).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read | std::filesystem::perms::group_write);
    ChildProcess follower(
        ChildProcess::Launch{{E2E_CTL_PROGRAM, "--socket", socket_, "calls", "--follow"}, {}});
    ChildProcess jsonFollower(
        ChildProcess::Launch{{E2E_CTL_PROGRAM, "--socket", socket_, "--json", "calls", "--follow"}, {}});
    ASSERT_TRUE(follower.Output().WaitForText("Caller", 0, 10s)) << "the table's header first";

    const size_t from = rig_.DeskLog().Size();
    ASSERT_TRUE(rig_.Call(2, kListedCaller, "ctl"));
    ASSERT_TRUE(rig_.WaitPromptEnd(2, "root", from)) << rig_.Report();

    const CtlResult status = Ctl(socket_, "status");
    EXPECT_EQ(status.status, 0) << status.out;
    EXPECT_NE(status.out.find("state: open\nlines: 4\ncalls in progress: 1\ncards: all up\n"),
              std::string::npos)
        << status.out;
    const CtlResult json = Ctl(socket_, "--json status");
    EXPECT_NE(json.out.find("\"calls_in_progress\":1"), std::string::npos) << json.out;

    const CtlResult channels = Ctl(socket_, "channels");
    ASSERT_EQ(channels.status, 0) << channels.out;
    // Line 2: in the call, at the root, the caller shown.
    const auto row = channels.out.find("\n2     FXO   Offhook");
    ASSERT_NE(row, std::string::npos) << channels.out;
    const std::string line2 = channels.out.substr(row + 1, channels.out.find('\n', row + 1) - row - 1);
    EXPECT_NE(line2.find(" 0 "), std::string::npos) << line2;
    EXPECT_NE(line2.find(kListedCaller), std::string::npos) << line2;
    EXPECT_NE(Ctl(socket_, "--json channels").out.find("{\"line\":2,\"port\":\"FXO\",\"state\":\"Offhook\""),
              std::string::npos);

    const size_t events = rig_.Events().Size();
    const CtlResult hangup = Ctl(socket_, "hangup 2");
    EXPECT_EQ(hangup.status, 0) << hangup.out;
    EXPECT_TRUE(rig_.WaitEvent("released", 2, events, 15s)) << rig_.Report();
    EXPECT_TRUE(follower.Output().WaitForText("hung up by the administrator", 0, 15s)) << rig_.Report();
    EXPECT_TRUE(jsonFollower.Output().WaitForText("\"line\":2", 0, 15s));
    EXPECT_TRUE(jsonFollower.Output().WaitForText("\"ending\":\"hung up by the administrator\"", 0, 1s));
    rig_.StopListening(2, "ctl");

    const struct {
        const char* args;
        const char* said;
    } refused[] = {
        {"hangup 2", "error: line 2 is not in a call (FXO, Hangup)"},
        {"hangup 99", "error: no line '99' (lines 1 to 8)"},
        {"hangup", "error: hangup takes one line number"},
        {"bogus", "error: unknown command 'bogus'"},
        {"calls", "error: calls needs --follow here"},
    };
    for (const auto& r : refused) {
        const CtlResult result = Ctl(socket_, r.args);
        EXPECT_EQ(result.status, 1) << r.args;
        EXPECT_NE(result.out.find(r.said), std::string::npos) << r.args << ": " << result.out;
    }
    const CtlResult check = Ctl(socket_, "check-config");
    EXPECT_EQ(check.status, 0) << check.out;
}

TEST_F(EndToEndControl, MisbehavingClientsAreRefusedOrDroppedAndTheConsoleGoesOn) {
    // An overlong request line is refused and the connection closed.
    const int overlong = Connect(socket_);
    ASSERT_GE(overlong, 0);
    const std::string junk(4000, 'x');
    ASSERT_EQ(send(overlong, junk.data(), junk.size(), MSG_NOSIGNAL), static_cast<ssize_t>(junk.size()));
    EXPECT_EQ(ReadToEnd(overlong).rfind("error: a request is one line of at most 256 bytes", 0), 0u);
    close(overlong);

    // A client that says nothing, and followers that never read, stay
    // connected while the others are served; past the limit, "busy".
    std::vector<int> idle;
    for (int i = 0; i < 15; ++i) {
        idle.push_back(Connect(socket_));
        ASSERT_GE(idle.back(), 0);
        if (i % 2 == 0) {
            ASSERT_GT(send(idle.back(), "calls --follow\n", 15, MSG_NOSIGNAL), 0);
        }
    }
    const CtlResult status = Ctl(socket_, "status");
    EXPECT_EQ(status.status, 0) << status.out;
    idle.push_back(Connect(socket_)); // the 16th: the last one that fits
    const CtlResult busy = Ctl(socket_, "status");
    EXPECT_NE(busy.out.find("error: busy"), std::string::npos) << busy.out;
    for (const int fd : idle)
        close(fd);
    // The console goes on answering calls and requests.
    const size_t from = rig_.DeskLog().Size();
    ASSERT_TRUE(rig_.Call(1, kListedCaller, "after"));
    EXPECT_TRUE(rig_.WaitPromptEnd(1, "root", from)) << rig_.Report();
    rig_.StopListening(1, "after");
    bool answered = false;
    for (int i = 0; i < 100 && !answered; ++i) {
        answered = Ctl(socket_, "status").status == 0;
        if (!answered)
            std::this_thread::sleep_for(50ms); // the closed clients are reaped on the next pass
    }
    EXPECT_TRUE(answered);

    // Another user: the socket's mode keeps it out; past the mode (opened
    // for the test), the peer's credentials do.
    if (geteuid() != 0)
        GTEST_SKIP() << "another user needs root";
    std::filesystem::permissions(rig_.Folder(), std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    std::filesystem::permissions(rig_.Folder() + "/run", std::filesystem::perms::all);
    std::filesystem::permissions(socket_, std::filesystem::perms::all);
    const CtlResult root = Ctl(socket_, "status");
    const std::string cmd = "setpriv --reuid=65534 --regid=65534 --clear-groups " +
                            std::string(E2E_CTL_PROGRAM) + " --socket " + socket_ + " status 2>&1";
    std::FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p))
        out += buffer;
    const int wait = pclose(p);
    EXPECT_TRUE(WIFEXITED(wait) && WEXITSTATUS(wait) == 1) << out;
    EXPECT_NE(out.find("error: refused: only the console's own user and root"), std::string::npos) << out;
    EXPECT_EQ(root.status, 0) << "root is let in";
}

} // namespace
} // namespace e2e
