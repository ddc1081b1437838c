// SPDX-License-Identifier: Apache-2.0
// phone_client.cpp: line-based client of the control socket.
#include "phone_client.h"

#include "socket_util.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace sim {

bool is_final_reply(const std::string& line) {
    return line == "ok" || line.starts_with("ok ") || line == "error" || line.starts_with("error ");
}

std::optional<ControlClient> ControlClient::connect(const std::string& dir, const std::string& name) {
    const int fd = connect_unix(dir + "/" + name, SOCK_STREAM);
    if (fd < 0)
        return std::nullopt;
    return ControlClient(fd);
}

ControlClient::ControlClient(ControlClient&& other) noexcept
    : fd_(other.fd_), input_(std::move(other.input_)), closed_(other.closed_) {
    other.fd_ = -1;
}

ControlClient::~ControlClient() {
    if (fd_ >= 0)
        close(fd_);
}

bool ControlClient::send_line(const std::string& line) {
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::optional<std::string> ControlClient::read_line(int timeout_ms) {
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (const size_t end = input_.find('\n'); end != std::string::npos) {
            std::string line = input_.substr(0, end);
            input_.erase(0, end + 1);
            return line;
        }
        if (closed_)
            return std::nullopt;
        int wait = -1;
        if (timeout_ms >= 0) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000;
            if (spent >= timeout_ms)
                return std::nullopt;
            wait = static_cast<int>(timeout_ms - spent);
        }
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, wait) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0)
            closed_ = true;
        else
            input_.append(buffer, static_cast<size_t>(n));
    }
}

std::optional<std::vector<std::string>> ControlClient::request(const std::string& line) {
    if (!send_line(line))
        return std::nullopt;
    std::vector<std::string> lines;
    for (;;) {
        auto next = read_line(-1);
        if (!next)
            return std::nullopt;
        lines.push_back(*next);
        if (is_final_reply(*next))
            return lines;
    }
}

} // namespace sim
