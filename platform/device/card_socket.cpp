// SPDX-License-Identifier: Apache-2.0
#include "card_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace lc::platform {

namespace {

int Connect(const std::string& path, const char* role) {
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path)
        return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::send(fd, role, std::strlen(role), MSG_NOSIGNAL) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends one request message, with passFd as SCM_RIGHTS when it is >= 0.
bool SendRequest(int fd, std::span<const uint8_t> request, int passFd) {
    iovec iov{const_cast<uint8_t*>(request.data()), request.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    if (passFd >= 0) {
        std::memset(control, 0, sizeof control);
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
        cmsg->cmsg_level = SOL_SOCKET;
        cmsg->cmsg_type = SCM_RIGHTS;
        cmsg->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(cmsg), &passFd, sizeof(int));
    }
    for (;;) {
        ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (n >= 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// Both connections of a card: true with control and audio set.
bool ConnectPair(const std::string& path, int& control, int& audio) {
    control = Connect(path, "control");
    if (control < 0)
        return false;
    // A request waits for its reply in one blocking receive bounded by the
    // reply time, not in a poll and a receive.
    const timeval wait{kReplyTimeoutMs / 1000, (kReplyTimeoutMs % 1000) * 1000};
    ::setsockopt(control, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    audio = Connect(path, "audio");
    if (audio < 0) {
        ::close(control);
        return false;
    }
    ::fcntl(audio, F_SETFL, ::fcntl(audio, F_GETFL) | O_NONBLOCK);
    return true;
}

} // namespace

std::unique_ptr<SocketCard> SocketCard::Open(const std::string& path, unsigned ports) {
    int control, audio;
    if (!ConnectPair(path, control, audio))
        return nullptr;
    return std::unique_ptr<SocketCard>(new SocketCard(path, control, audio, ports));
}

SocketCard::SocketCard(std::string path, int controlFd, int audioFd, unsigned ports)
    : path_(std::move(path)), control_(controlFd), audio_(audioFd), ports_(ports) {}

bool SocketCard::reconnect() {
    int control, audio;
    if (!ConnectPair(path_, control, audio))
        return false;
    // dup3 replaces the open connection behind each number in one step, so
    // the tick's non-blocking audio calls never see a closed or reused number.
    ::dup3(control, control_, O_CLOEXEC);
    ::dup3(audio, audio_, O_CLOEXEC);
    ::close(control);
    ::close(audio);
    return true;
}

SocketCard::~SocketCard() {
    ::close(control_);
    ::close(audio_);
}

int SocketCard::control(std::span<const uint8_t> request, std::span<uint8_t> reply, int passFd, int& error) {
    // A reply that came after an earlier call gave up waiting must not be
    // taken for this call's reply: drop whatever is waiting. Only a call that
    // went without its reply can leave one, so only then is this looked at.
    if (replyOwed_) {
        uint8_t stale[kReplyBytes];
        while (::recv(control_, stale, sizeof stale, MSG_DONTWAIT) > 0) {
        }
        replyOwed_ = false;
    }
    if (!SendRequest(control_, request, passFd)) {
        error = errno;
        return -1;
    }
    replyOwed_ = true;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
    for (;;) {
        uint8_t message[kReplyBytes];
        const ssize_t n = ::recv(control_, message, sizeof message, 0);
        if (n < 0 && errno == EINTR && Clock::now() < deadline)
            continue;
        if (n < 0) {
            error = errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? ETIMEDOUT : errno;
            return -1;
        }
        replyOwed_ = false;
        if (n == 0) { // the card closed its end
            error = ECONNRESET;
            return -1;
        }
        std::size_t copy = std::min<std::size_t>(static_cast<std::size_t>(n), reply.size());
        std::memcpy(reply.data(), message, copy);
        return static_cast<int>(n);
    }
}

int SocketCard::readAudio(std::span<uint8_t> buffer) {
    ssize_t n = ::recv(audio_, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
    if (n <= 0)
        return -1;
    return static_cast<int>(n);
}

int SocketCard::writeAudio(std::span<const uint8_t> buffer) {
    ssize_t n = ::send(audio_, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    return n < 0 ? -1 : static_cast<int>(n);
}

} // namespace lc::platform
