// SPDX-License-Identifier: Apache-2.0
#include "notify_socket.h"

#include <cstring>
#include <sstream>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace e2e {

NotifySocket::NotifySocket(std::string path) : path_(std::move(path)) {
    sockaddr_un address{};
    // The path must be shorter than sun_path, since its terminating zero is copied too. A longer
    // one leaves fd_ at -1: Bound() is false and no reader starts.
    if (path_.size() >= sizeof address.sun_path)
        return;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return;
    // bind fails on a path that already exists, even when no process uses that socket any more.
    unlink(path_.c_str());
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd_);
        fd_ = -1;
        return;
    }
    reader_ = std::thread([this] {
        char buffer[4096];
        while (reading_) {
            pollfd p{fd_, POLLIN, 0};
            // The 100 ms limit lets the loop see `reading_` turn false when no message comes.
            if (poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                continue;
            std::istringstream lines(std::string(buffer, static_cast<size_t>(n)));
            for (std::string line; std::getline(lines, line);)
                messages_.Append(line);
        }
        messages_.Close();
    });
}

NotifySocket::~NotifySocket() {
    reading_ = false;
    // The reader must have ended before the close, or it would poll a descriptor no longer its
    // own.
    if (reader_.joinable())
        reader_.join();
    if (fd_ >= 0) {
        close(fd_);
        unlink(path_.c_str());
    }
}

} // namespace e2e
