// server.cpp: accepting connections and serving requests and control lines.
#include "server.h"

#include "socket_util.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace sim {

namespace {
constexpr int kAudioSendBuffer = 4 * 16 * 80; // a few frames: a slow engine loses frames, never lags
} // namespace

std::string default_device_dir()
{
    const char* env = std::getenv("LINECARD_DEVICE_DIR");
    return env != nullptr && *env != '\0' ? env : "/run/linecard";
}

Server::Server(Simulator& sim, std::string dir) : sim_(sim), dir_(std::move(dir)) {}

Server::~Server()
{
    for (Client& c : clients_) {
        if (c.watching) {
            std::lock_guard lock(sim_.mutex());
            sim_.remove_watcher(c.fd);
        }
        close(c.fd);
    }
    for (size_t i = 0; i < cards_.size(); ++i) {
        CardEndpoint& e = cards_[i];
        for (int fd : e.pending)
            close(fd);
        if (e.control_fd >= 0)
            drop_engine(i);
        if (e.listen_fd >= 0) {
            close(e.listen_fd);
            unlink(e.path.c_str());
        }
    }
    if (control_listen_ >= 0) {
        close(control_listen_);
        unlink(control_path_.c_str());
    }
    for (const std::string& f : folders_)
        rmdir(f.c_str()); // only when no other card is left in it
}

bool Server::open(std::string& error)
{
    if (!make_folders(dir_, error))
        return false;
    control_path_ = dir_ + "/control";
    if (const int probe = connect_unix(control_path_, SOCK_STREAM); probe >= 0) {
        close(probe);
        error = "another linecard-sim serves " + dir_;
        return false;
    }
    for (const char* cls : {kClass8, kClass16}) {
        const std::string folder = dir_ + "/" + cls;
        bool used = false;
        for (size_t i = 0; i < sim_.card_count(); ++i)
            used = used || (sim_.card(i).ports() == 8) == (cls == kClass8);
        if (!used)
            continue;
        if (!make_folders(folder, error))
            return false;
        folders_.push_back(folder);
    }
    for (size_t i = 0; i < sim_.card_count(); ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "card%02zu", sim_.index_in_class(i));
        CardEndpoint e;
        e.path = dir_ + "/" + (sim_.card(i).ports() == 8 ? kClass8 : kClass16) + "/" + name;
        e.listen_fd = listen_unix(e.path, SOCK_SEQPACKET, error);
        if (e.listen_fd < 0)
            return false;
        cards_.push_back(std::move(e));
    }
    control_listen_ = listen_unix(control_path_, SOCK_STREAM, error);
    return control_listen_ >= 0;
}

void Server::accept_card(size_t card)
{
    const int fd = accept4(cards_[card].listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0)
        cards_[card].pending.push_back(fd);
}

void Server::on_pending(size_t card, int fd)
{
    CardEndpoint& e = cards_[card];
    std::erase(e.pending, fd);
    std::vector<uint8_t> message;
    int passed = -1;
    const long n = receive_message(fd, message, passed);
    if (passed >= 0)
        close(passed);
    const std::string role(message.begin(), message.end());
    if (n > 0 && role == "control" && e.control_fd < 0) {
        e.control_fd = fd;
        return;
    }
    if (n > 0 && role == "audio") {
        std::lock_guard lock(sim_.mutex());
        if (sim_.audio_fd(card) < 0) {
            setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kAudioSendBuffer, sizeof kAudioSendBuffer);
            sim_.set_audio_fd(card, fd);
            return;
        }
    }
    close(fd); // a second engine, or no role: refused
}

void Server::drop_engine(size_t card)
{
    CardEndpoint& e = cards_[card];
    close(e.control_fd);
    e.control_fd = -1;
    std::lock_guard lock(sim_.mutex());
    sim_.set_audio_fd(card, -1);
    sim_.card(card).detach();
}

void Server::on_control(size_t card)
{
    CardEndpoint& e = cards_[card];
    std::vector<uint8_t> request;
    int passed = -1;
    const long n = receive_message(e.control_fd, request, passed);
    if (n < 0 && passed < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    if (n <= 0) {
        if (passed >= 0)
            close(passed);
        drop_engine(card);
        return;
    }
    std::vector<uint8_t> reply;
    {
        std::lock_guard lock(sim_.mutex());
        reply = sim_.card(card).handle_request(request, passed);
    }
    if (send(e.control_fd, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0)
        drop_engine(card);
}

void Server::accept_client()
{
    const int fd = accept4(control_listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0)
        clients_.push_back({fd, {}, false});
}

bool Server::on_client(Client& client)
{
    char buffer[1024];
    const ssize_t n = recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK;
    if (n == 0)
        return false;
    client.input.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = client.input.find('\n')) != std::string::npos) {
        const std::string line = client.input.substr(0, end);
        client.input.erase(0, end + 1);
        bool watch = false;
        const std::string reply = sim_.execute(line, watch) + "\n";
        std::lock_guard lock(sim_.mutex()); // keeps the reply ahead of event lines
        if (send(client.fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0)
            return false;
        if (watch && !client.watching) {
            client.watching = true;
            sim_.add_watcher(client.fd);
        }
    }
    if (client.input.size() > kMaxLineLength) {
        const std::string reply = "error line too long\n";
        send(client.fd, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        return false;
    }
    return true;
}

void Server::run(int stop_fd)
{
    std::thread control([this, stop_fd] { serve_control(stop_fd); });
    serve_cards(stop_fd);
    control.join();
}

void Server::serve_control(int stop_fd)
{
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({stop_fd, POLLIN, 0});
        fds.push_back({control_listen_, POLLIN, 0});
        for (const Client& c : clients_)
            fds.push_back({c.fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents != 0)
            return;
        std::vector<int> closed;
        for (size_t i = 0; i < clients_.size(); ++i)
            if (fds[i + 2].revents != 0 && !on_client(clients_[i]))
                closed.push_back(clients_[i].fd);
        for (int fd : closed) {
            {
                std::lock_guard lock(sim_.mutex());
                sim_.remove_watcher(fd);
            }
            close(fd);
            std::erase_if(clients_, [fd](const Client& c) { return c.fd == fd; });
        }
        if (fds[1].revents != 0)
            accept_client();
    }
}

void Server::serve_cards(int stop_fd)
{
    for (;;) {
        // Per card: its listener, its control connection (negative: ignored
        // by poll) and the connections that have not named their role yet.
        std::vector<pollfd> fds;
        fds.push_back({stop_fd, POLLIN, 0});
        for (const CardEndpoint& e : cards_) {
            fds.push_back({e.listen_fd, POLLIN, 0});
            fds.push_back({e.control_fd, POLLIN, 0});
            for (int fd : e.pending)
                fds.push_back({fd, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents != 0)
            return;
        size_t i = 1;
        for (size_t card = 0; card < cards_.size(); ++card) {
            const bool incoming = fds[i++].revents != 0;
            const bool request = fds[i++].revents != 0;
            std::vector<int> ready;
            for (size_t k = 0; k < cards_[card].pending.size(); ++k)
                if (fds[i++].revents != 0)
                    ready.push_back(cards_[card].pending[k]);
            if (request && cards_[card].control_fd >= 0)
                on_control(card);
            for (int fd : ready)
                on_pending(card, fd);
            if (incoming)
                accept_card(card);
        }
    }
}

} // namespace sim
