// SPDX-License-Identifier: Apache-2.0
// sim_harness.h: a whole simulator (server thread, audio pump) in the test
// process, and a minimal engine-side client of the card sockets.
#ifndef SIM_TEST_HARNESS_H
#define SIM_TEST_HARNESS_H

#include "audio_pump.h"
#include "phone_client.h"
#include "server.h"
#include "simulator.h"
#include "socket_util.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace simtest {

using Bytes = std::vector<uint8_t>;

// A fresh device directory under the test temp folder.
inline std::string fresh_dir(const std::string& name) {
    const std::string dir = testing::TempDir() + "/" + name + "-" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    return dir;
}

class SimHarness {
  public:
    SimHarness(const std::string& dir, const std::vector<std::string>& cards)
        : sim(cards, *sim::find_country("USA")), server(sim, dir) {
        std::string error;
        opened = server.open(error);
        EXPECT_TRUE(opened) << error;
        if (!opened)
            return;
        pump.start();
        thread = std::thread([this] { server.run(stop_fd); });
    }
    ~SimHarness() {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(stop_fd, &one, sizeof one);
        if (thread.joinable())
            thread.join();
        pump.stop();
        close(stop_fd);
    }
    SimHarness(const SimHarness&) = delete;
    SimHarness& operator=(const SimHarness&) = delete;

    sim::Simulator sim;
    sim::Server server;
    sim::AudioPump pump{sim};
    int stop_fd = eventfd(0, EFD_CLOEXEC);
    bool opened = false;
    std::thread thread;
};

// Connects to a card socket and names the role; -1 on failure.
inline int connect_card(const std::string& path, const std::string& role) {
    const int fd = sim::connect_unix(path, SOCK_SEQPACKET);
    if (fd >= 0 && send(fd, role.data(), role.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(role.size())) {
        close(fd);
        return -1;
    }
    return fd;
}

// Waits up to timeout_ms for one message; empty when none came or the peer closed.
inline Bytes receive(int fd, int timeout_ms, bool* closed = nullptr) {
    pollfd p{fd, POLLIN, 0};
    if (closed)
        *closed = false;
    if (poll(&p, 1, timeout_ms) <= 0)
        return {};
    Bytes buffer(4096);
    const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) {
        if (closed)
            *closed = true;
        return {};
    }
    buffer.resize(static_cast<size_t>(n));
    return buffer;
}

// One driver request, with a descriptor beside it when pass_fd >= 0.
inline Bytes driver_call(int fd, const Bytes& request, int pass_fd = -1) {
    iovec iov{const_cast<uint8_t*>(request.data()), request.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    if (pass_fd >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &pass_fd, sizeof pass_fd);
    }
    if (sendmsg(fd, &msg, MSG_NOSIGNAL) < 0)
        return {};
    return receive(fd, 2000);
}

// Reads control lines until one equals `want`; false after timeout_ms.
inline bool wait_line(sim::ControlClient& c, const std::string& want, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        const auto line = c.read_line(static_cast<int>(left.count()));
        if (line && *line == want)
            return true;
    }
    return false;
}

} // namespace simtest

#endif
