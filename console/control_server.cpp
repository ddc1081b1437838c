// SPDX-License-Identifier: Apache-2.0
#include "control_server.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ivr {

namespace {

// Serves line requests on a Unix socket without waiting on a client. After a successful Listen,
// the main loop polls what AddPollFds lists and calls Serve, which accepts clients, lets Read
// collect a request and put the handler's answer in the client's out buffer, and lets Write drain
// it. Publish only appends to the followers' buffers, and a later Serve sends that. The send flags
// make a full socket return at once and a departed peer give an error instead of SIGPIPE.
constexpr int kSendFlags = MSG_DONTWAIT | MSG_NOSIGNAL;

bool Address(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    // The comparison keeps a byte for the terminating zero that the copy below includes.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Whether a console answers on the socket at `path`.
bool Answers(const sockaddr_un& address) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A socket file whose console has ended refuses the connection, which tells a leftover from
    // one in use.
    const bool answers =
        fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    return answers;
}

// A last word to a client that is turned away; it may be lost, and nothing waits for it.
void TurnAway(int fd, const std::string& reason) {
    const std::string line = "error: " + reason + "\n";
    [[maybe_unused]] const ssize_t sent = send(fd, line.data(), line.size(), kSendFlags);
    close(fd);
}

} // namespace

ControlRequest ParseControlRequest(const std::string& line) {
    ControlRequest request;
    std::istringstream words(line);
    std::string word;
    // Options count wherever they stand: "--json hangup 3" gives the command hangup, the argument
    // 3 and json set. Other words starting with dashes are taken as the command or an argument.
    while (words >> word) {
        if (word == "--json")
            request.json = true;
        else if (word == "--follow")
            request.follow = true;
        else if (request.command.empty())
            request.command = word;
        else
            request.args.push_back(word);
    }
    return request;
}

ControlServer::~ControlServer() {
    for (const Client& client : clients_)
        close(client.fd);
    // listen_ is set only when Listen succeeded, so a console that was refused the path does not
    // remove the other console's socket here.
    if (listen_ >= 0) {
        close(listen_);
        unlink(path_.c_str());
    }
}

bool ControlServer::Listen(const std::string& path, std::string& error) {
    sockaddr_un address{};
    if (!Address(path, address)) {
        error = path + ": not a usable socket path (at most " + std::to_string(sizeof address.sun_path - 1) +
                " bytes)";
        return false;
    }
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // mkdir makes just the last folder; if its parent is missing too, Listen fails with that
    // error.
    if (!folder.empty() && !std::filesystem::exists(folder, ec) && mkdir(folder.c_str(), 0750) != 0) {
        error = folder.string() + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // lstat looks at a symbolic link itself, so a link is refused as not being a socket instead of
    // being followed.
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = path + ": exists and is not a socket";
            return false;
        }
        if (Answers(address)) {
            error = path + ": another console answers on it";
            return false;
        }
        // bind fails while the file exists, so the leftover has to go first, and only after both
        // checks above.
        unlink(path.c_str());
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // The mode is set between bind and listen: until listen, connections are refused, so no client
    // gets in under the mode that the umask gave.
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        chmod(path.c_str(), 0660) != 0 || listen(fd, static_cast<int>(kMaxClients)) != 0) {
        error = path + ": " + std::strerror(errno);
        if (fd >= 0)
            close(fd);
        return false;
    }
    listen_ = fd;
    path_ = path;
    return true;
}

void ControlServer::AddPollFds(std::vector<pollfd>& fds) const {
    if (listen_ >= 0)
        fds.push_back({listen_, POLLIN, 0});
    // POLLOUT is asked for only while output waits. An idle socket is nearly always writable, and
    // poll would return at once each time.
    for (const Client& client : clients_)
        fds.push_back({client.fd, static_cast<short>(POLLIN | (client.out.empty() ? 0 : POLLOUT)), 0});
}

void ControlServer::Serve() {
    if (listen_ < 0)
        return;
    Accept();
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(clients_, [&](Client& client) {
        // The time limit covers the wait for the request line; an answered follower may stay for
        // as long as it likes.
        const bool late = !client.answered && now - client.since > kRequestTimeout;
        // Read runs before Write so that a new answer goes out in the same pass. The size is
        // tested after Write, so it counts just what the socket did not take.
        const bool keep = !late && Read(client) && Write(client);
        if (late || client.out.size() > kMaxPending)
            ++dropped_;
        if (!keep || client.out.size() > kMaxPending) {
            close(client.fd);
            return true;
        }
        return false;
    });
}

void ControlServer::Accept() {
    for (;;) {
        const int fd = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        ucred peer{};
        socklen_t size = sizeof peer;
        // The user is checked before the client limit, so a refused peer takes no place and is not
        // counted in dropped_.
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
            (peer.uid != geteuid() && peer.uid != 0)) {
            TurnAway(fd, "refused: only the console's own user and root may use its control socket");
            continue;
        }
        if (clients_.size() >= kMaxClients) {
            ++dropped_;
            TurnAway(fd, "busy: " + std::to_string(kMaxClients) + " clients are connected");
            continue;
        }
        clients_.push_back({fd, {}, {}, false, false, false, std::chrono::steady_clock::now()});
    }
}

bool ControlServer::Read(Client& client) {
    char buffer[512];
    bool ended = false;
    for (;;) {
        const ssize_t n = recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            ended = true;
            break;
        }
        if (n < 0)
            break;
        // After the request, what a client sends is not read as another one.
        if (!client.answered)
            client.in.append(buffer, static_cast<std::size_t>(n));
        // Stops a client that keeps sending: at most 256 bytes are held before a read of up to
        // 512, so the buffer ends at 768 or less.
        if (client.in.size() > kMaxRequest)
            break;
    }
    if (!client.answered) {
        const auto end = client.in.find('\n');
        // Without a line end the request waits for a later pass, unless the peer has finished
        // sending; then it is closed unanswered.
        if (end == std::string::npos && client.in.size() <= kMaxRequest)
            return !ended;
        client.answered = true;
        // A line end at index 256 closes a line of exactly 256 bytes and passes; at 257 the line
        // is refused.
        if (end == std::string::npos || end > kMaxRequest) {
            ++dropped_;
            client.out +=
                ("error: a request is one line of at most " + std::to_string(kMaxRequest) + " bytes\n");
            return true;
        }
        std::string line = client.in.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const ControlRequest request = ParseControlRequest(line);
        const ControlAnswer answer = handler_.Answer(request);
        // An ok body brings its own line ends, while a refusal's text comes without the last one.
        client.out += (answer.ok ? "ok\n" + answer.text : "error: " + answer.text + "\n");
        client.follow = answer.ok && answer.follow;
        client.json = request.json;
    }
    // A follower that leaves is gone; any other client still gets its answer.
    return !(ended && client.follow);
}

bool ControlServer::Write(Client& client) {
    while (!client.out.empty()) {
        const ssize_t n = send(client.fd, client.out.data(), client.out.size(), kSendFlags);
        if (n < 0)
            return errno == EAGAIN || errno == EINTR;
        client.out.erase(0, static_cast<std::size_t>(n));
    }
    // False closes a client once its answer is fully sent. One still sending its request, or
    // following, stays.
    return !client.answered || client.follow;
}

void ControlServer::Publish(const std::string& textLine, const std::string& jsonLine) {
    for (Client& client : clients_)
        if (client.follow)
            client.out += (client.json ? jsonLine : textLine) + "\n";
}

} // namespace ivr
