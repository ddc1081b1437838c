// SPDX-License-Identifier: Apache-2.0
#include "loopback_ports.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <set>

namespace e2e {

namespace {

constexpr int kMaxCount = 1000;
constexpr int kAttempts = 100;
constexpr int kHighestPort = 65535;

// Binds a socket of `type` to 127.0.0.1:port (0: a port the kernel picks);
// the port bound, or 0 when the bind failed. The socket is closed again.
int BindOnce(int type, int port) {
    // SOCK_CLOEXEC keeps a program started by another thread from inheriting the probe socket and
    // so holding the port after the close below.
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int bound = 0;
    // getsockname overwrites `address` with the port really bound: the kernel's choice for port 0,
    // otherwise the port asked for, which is what Free compares.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        bound = ntohs(address.sin_port);
    close(fd);
    return bound;
}

// UDP and TCP have separate port spaces, so a port can be taken in one and free in the other.
bool Free(int port) {
    return BindOnce(SOCK_DGRAM, port) == port && BindOnce(SOCK_STREAM, port) == port;
}

} // namespace

int FreeLoopbackPorts(int count) {
    static std::mutex mutex;
    static std::set<int> handedOut; // guarded by mutex
    if (count < 1 || count > kMaxCount) {
        ADD_FAILURE() << "a run of " << count << " ports is not handed out";
        return 0;
    }
    const std::lock_guard lock(mutex);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int first = BindOnce(SOCK_DGRAM, 0);
        // With `count` 3, a first port of 65534 would end the run at 65536, past the highest port,
        // so another one is drawn.
        if (first == 0 || first + count - 1 > kHighestPort)
            continue;
        bool usable = true;
        for (int port = first; port < first + count && usable; ++port)
            usable = !handedOut.contains(port) && Free(port);
        if (!usable)
            continue;
        // Ports are recorded only once the whole run has passed, so a rejected run uses up none.
        for (int port = first; port < first + count; ++port)
            handedOut.insert(port);
        return first;
    }
    ADD_FAILURE() << "no run of " << count << " free ports on 127.0.0.1";
    return 0;
}

} // namespace e2e
