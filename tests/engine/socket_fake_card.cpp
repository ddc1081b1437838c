// SPDX-License-Identifier: Apache-2.0
#include "socket_fake_card.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "device_directory.h"

namespace lc::test {

DeviceDir::DeviceDir(bool withClassFolders) {
    char templ[] = "/tmp/lc-devXXXXXX";
    path_ = ::mkdtemp(templ);
    if (withClassFolders) {
        std::filesystem::create_directory(path_ + "/" + platform::kClass8Port);
        std::filesystem::create_directory(path_ + "/" + platform::kClass16Port);
    }
}

DeviceDir::~DeviceDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string DeviceDir::cardPath(unsigned ports, const std::string& name) const {
    return path_ + "/" + (ports == 8 ? platform::kClass8Port : platform::kClass16Port) + "/" + name;
}

SocketFakeCard::SocketFakeCard(const std::string& socketPath, std::shared_ptr<FakeCard> card)
    : path_(socketPath), card_(std::move(card)) {
    listen_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    ::unlink(path_.c_str());
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 4) != 0)
        std::abort();
    thread_ = std::thread([this] { serve(); });
}

SocketFakeCard::~SocketFakeCard() {
    stop_.store(true);
    thread_.join();
    ::close(listen_);
    ::unlink(path_.c_str());
}

namespace {

// Receives one message and an SCM_RIGHTS descriptor beside it, if any.
ssize_t ReceiveWithFd(int fd, uint8_t* buffer, std::size_t size, int& passed) {
    iovec iov{buffer, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = ::recvmsg(fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    passed = -1;
    if (n >= 0) {
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
                std::memcpy(&passed, CMSG_DATA(c), sizeof(int));
    }
    return n;
}

} // namespace

void SocketFakeCard::serve() {
    int control = -1, audio = -1, eventFd = -1;
    std::vector<int> pending; // accepted connections whose role is not known yet
    uint8_t buffer[2048];
    while (!stop_.load()) {
        std::vector<pollfd> polls{{listen_, POLLIN, 0}};
        for (int fd : pending)
            polls.push_back({fd, POLLIN, 0});
        if (control >= 0)
            polls.push_back({control, POLLIN, 0});
        if (audio >= 0)
            polls.push_back({audio, POLLIN, 0});
        ::poll(polls.data(), polls.size(), 2);
        if (polls[0].revents & POLLIN) {
            int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                pending.push_back(fd);
        }
        for (auto it = pending.begin(); it != pending.end();) {
            ssize_t n = ::recv(*it, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && errno == EAGAIN) {
                ++it;
                continue;
            }
            const std::string_view role(reinterpret_cast<char*>(buffer),
                                        n > 0 ? static_cast<std::size_t>(n) : 0);
            if (role == "control" && control < 0)
                control = *it;
            else if (role == "audio" && audio < 0)
                audio = *it;
            else
                ::close(*it);
            it = pending.erase(it);
        }
        connected_.store(control >= 0 && audio >= 0);
        if (control >= 0) {
            int passed = -1;
            ssize_t n = ReceiveWithFd(control, buffer, sizeof buffer, passed);
            if (n == 0 || (n < 0 && errno != EAGAIN)) {
                ::close(control);
                control = -1;
            } else if (n > 0) {
                if (passed >= 0) {
                    if (eventFd >= 0)
                        ::close(eventFd);
                    eventFd = passed;
                }
                uint8_t reply[80];
                int error = 0;
                int length = card_->control({buffer, static_cast<std::size_t>(n)}, reply, passed, error);
                if (length >= 0) {
                    ::send(control, reply, static_cast<std::size_t>(std::min(length, 80)), MSG_NOSIGNAL);
                } else if (error == ECONNRESET) {
                    ::close(control);
                    control = -1;
                }
            }
        }
        if (audio >= 0) {
            ssize_t n;
            while ((n = ::recv(audio, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
                card_->writeAudio({buffer, static_cast<std::size_t>(n)});
            if (n == 0) {
                ::close(audio);
                audio = -1;
            } else {
                int got = card_->readAudio(buffer);
                if (got >= 0)
                    ::send(audio, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL | MSG_DONTWAIT);
            }
        }
    }
    for (int fd : pending)
        ::close(fd);
    for (int fd : {control, audio, eventFd})
        if (fd >= 0)
            ::close(fd);
}

} // namespace lc::test
