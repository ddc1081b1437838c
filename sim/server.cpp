// SPDX-License-Identifier: Apache-2.0
// server.cpp: accepting connections and serving requests and control lines.
#include "server.h"

#include "control_protocol.h"
#include "ready_set.h"
#include "socket_util.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace sim {

namespace {
// Send buffer of an audio connection, in frames: about 100 ms rides out a late
// engine tick, yet a stalled engine loses frames instead of a growing backlog.
constexpr int kAudioBufferFrames = 8;

// Removes card sockets left by a program that did not exit cleanly (nobody
// answers on them), so that the engine does not find cards that are gone.
void remove_stale_sockets(const std::string& folder, const std::string& prefix) {
    // With an error code instead of an exception, a folder that cannot be opened just gives an
    // empty loop.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (!entry.is_socket(ec) || !entry.path().filename().string().starts_with(prefix))
            continue;
        // An answered probe means a live program owns the socket. Only a refused connection proves
        // that nobody listens; after any other error the file stays.
        const int probe = connect_unix(entry.path().string(), SOCK_SEQPACKET);
        if (probe >= 0)
            close(probe);
        else if (errno == ECONNREFUSED)
            std::filesystem::remove(entry.path(), ec);
    }
}

// What a ready descriptor of the card thread is: the kind in the top byte,
// the card below it, the descriptor in the low half.
enum class CardFd : uint8_t { Stop, Listener, Control, Pending };

// For example, Control (2) of card 3 on descriptor 17 gives 0x0200000300000011. The card number is
// cut to 24 bits so that it cannot spill into the kind.
uint64_t card_tag(CardFd kind, size_t card, int fd) {
    return uint64_t{static_cast<uint8_t>(kind)} << 56 | uint64_t{card & 0xFFFFFF} << 32 |
           static_cast<uint32_t>(fd);
}
CardFd kind_of(uint64_t tag) {
    return static_cast<CardFd>(tag >> 56);
}
size_t card_of(uint64_t tag) {
    return static_cast<size_t>(tag >> 32 & 0xFFFFFF);
}
int fd_of(uint64_t tag) {
    return static_cast<int>(static_cast<uint32_t>(tag));
}

} // namespace

std::string default_device_dir() {
    // A variable that is set but empty counts as not set.
    const char* env = std::getenv("LINECARD_DEVICE_DIR");
    return env != nullptr && *env != '\0' ? env : "/run/linecard";
}

Server::Server(CardRack& rack, std::string dir, SocketNames names)
    : rack_(rack), dir_(std::move(dir)), names_(std::move(names)) {}

// Runs after run() has returned, when no thread uses the connections any more. It also cleans up
// after an open() that failed halfway: whatever was not opened still has -1 and is skipped, so a
// socket file this server did not create is not unlinked.
Server::~Server() {
    for (Client& c : clients_) {
        // The rack must forget the descriptor before it is closed, or it could write event lines
        // to a number that is already in use elsewhere.
        if (c.watching) {
            std::lock_guard lock(rack_.mutex());
            rack_.remove_watcher(c.fd);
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

bool Server::open(std::string& error) {
    if (!make_folders(dir_, error))
        return false;
    control_path_ = dir_ + "/" + names_.control;
    // Comes before any socket file is touched, so a second copy of the program gives up without
    // disturbing the first.
    if (const int probe = connect_unix(control_path_, SOCK_STREAM); probe >= 0) {
        close(probe);
        error = "another " + names_.program + " serves " + dir_;
        return false;
    }
    for (const char* cls : {kClass8, kClass16}) {
        const std::string folder = dir_ + "/" + cls;
        bool used = false;
        // A card with 8 ports belongs to kClass8, any other to kClass16. Comparing the pointers is
        // enough, as cls is a copy of one of these two constants.
        for (size_t i = 0; i < rack_.card_count(); ++i)
            used = used || (rack_.card(i).ports() == 8) == (cls == kClass8);
        if (!used)
            continue;
        if (!make_folders(folder, error))
            return false;
        // Only names with this program's prefix are looked at, so another program's cards in the
        // same folder are left alone.
        remove_stale_sockets(folder, names_.card_prefix);
        folders_.push_back(folder);
    }
    for (size_t i = 0; i < rack_.card_count(); ++i) {
        char name[64];
        // The number has at least two digits: index 3 with the prefix "card" gives card03.
        std::snprintf(name, sizeof name, "%s%02zu", names_.card_prefix.c_str(), rack_.index_in_class(i));
        CardEndpoint e;
        e.path = dir_ + "/" + (rack_.card(i).ports() == 8 ? kClass8 : kClass16) + "/" + name;
        e.listen_fd = listen_unix(e.path, SOCK_SEQPACKET, error);
        if (e.listen_fd < 0)
            return false;
        cards_.push_back(std::move(e));
    }
    control_listen_ = listen_unix(control_path_, SOCK_STREAM, error);
    return control_listen_ >= 0;
}

bool Server::accept_card(size_t card) {
    const int fd = accept4(cards_[card].listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0)
        cards_[card].pending.push_back(fd);
    return fd >= 0;
}

// The first message on a new connection names its role and decides who keeps the descriptor: the
// card as its control connection, the rack as its audio connection, or nobody, in which case it is
// closed here.
void Server::on_pending(size_t card, int fd) {
    CardEndpoint& e = cards_[card];
    // Taken off the list first, since from here on the descriptor has another owner or is closed;
    // left in, the destructor would close it a second time.
    std::erase(e.pending, fd);
    std::vector<uint8_t> message;
    int passed = -1;
    const long n = receive_message(fd, message, passed);
    // Naming a role needs no descriptor, so one sent along is closed rather than leaked.
    if (passed >= 0)
        close(passed);
    const std::string role(message.begin(), message.end());
    if (n > 0 && role == "control" && e.control_fd < 0) {
        e.control_fd = fd;
        return;
    }
    if (n > 0 && role == "audio") {
        // Checking for an audio connection and setting the new one happen under one lock, as the
        // rack's audio descriptor is shared with the pump.
        std::lock_guard lock(rack_.mutex());
        if (rack_.audio_fd(card) < 0) {
            const int bytes = kAudioBufferFrames * static_cast<int>(rack_.card(card).ports() * kFrameSamples);
            setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
            rack_.set_audio_fd(card, fd);
            return;
        }
    }
    close(fd); // a second engine, or no role: refused
}

void Server::set_reply_delay(size_t card, std::chrono::milliseconds delay) {
    if (card < cards_.size())
        cards_[card].reply_delay = delay;
}

// Ends the engine's session on a card: control connection, replies still waiting, audio and the
// card's own state. It takes the rack's lock itself, so callers release theirs first.
void Server::drop_engine(size_t card) {
    CardEndpoint& e = cards_[card];
    close(e.control_fd);
    e.control_fd = -1;
    // Otherwise replies meant for this engine would go to the next one that connects.
    e.delayed.clear();
    std::lock_guard lock(rack_.mutex());
    rack_.set_audio_fd(card, -1);
    rack_.card(card).detach();
}

void Server::on_control(size_t card) {
    CardEndpoint& e = cards_[card];
    std::vector<uint8_t> request;
    int passed = -1;
    const long n = receive_message(e.control_fd, request, passed);
    // A wake-up with nothing to read is no reason to drop the engine; an end of connection or any
    // other error is.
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
        // The lock covers only the handling, because send_reply() below may end in drop_engine(),
        // which locks again.
        std::lock_guard lock(rack_.mutex());
        reply = rack_.card(card).handle_request(request, passed);
    }
    // The delay is kept as a due time instead of a sleep, so this thread goes on serving the other
    // cards.
    if (e.reply_delay.count() > 0)
        e.delayed.emplace_back(std::chrono::steady_clock::now() + e.reply_delay, std::move(reply));
    else
        send_reply(card, reply);
}

void Server::send_reply(size_t card, const std::vector<uint8_t>& reply) {
    // The send does not wait: an engine that leaves its replies unread until the buffer is full is
    // dropped instead of blocking every card.
    if (send(cards_[card].control_fd, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0)
        drop_engine(card);
}

int Server::send_due_replies() {
    const auto now = std::chrono::steady_clock::now();
    int next = -1;
    for (size_t card = 0; card < cards_.size(); ++card) {
        auto& delayed = cards_[card].delayed;
        // Replies of one card share one delay, so the queue is in order of due time and checking
        // the front is enough.
        while (!delayed.empty() && delayed.front().first <= now) {
            // Moved out and popped before sending, since a failed send drops the engine and clears
            // this very queue; the loop then finds it empty and ends.
            const std::vector<uint8_t> reply = std::move(delayed.front().second);
            delayed.pop_front();
            send_reply(card, reply);
        }
        if (!delayed.empty()) {
            // Rounded up: 2.3 ms becomes 3. Rounded down, the wait would end early and the last
            // fraction would be spent in waits of 0 ms.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(delayed.front().first - now);
            // The earliest card decides: with replies due in 12 and 5 ms, the result is 5.
            next = next < 0 ? static_cast<int>(wait.count()) : std::min(next, static_cast<int>(wait.count()));
        }
    }
    return next;
}

bool Server::accept_client() {
    const int fd = accept4(control_listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0)
        clients_.push_back({fd, {}, false});
    return fd >= 0;
}

bool Server::on_client(Client& client) {
    char buffer[1024];
    const ssize_t n = recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK;
    if (n == 0)
        return false;
    // Input may arrive in any pieces. After "status\nwat", status is executed and "wat" stays
    // until the rest of its line comes.
    client.input.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = client.input.find('\n')) != std::string::npos) {
        const std::string line = client.input.substr(0, end);
        client.input.erase(0, end + 1);
        bool watch = false;
        const std::string reply = rack_.execute(line, watch) + "\n";
        std::lock_guard lock(rack_.mutex()); // keeps the reply ahead of later event lines
        rack_.flush_events();                // and behind those that came before
        if (send(client.fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0)
            return false;
        // Added after the reply was sent and under the same lock, so the client's first event line
        // cannot overtake the reply.
        if (watch && !client.watching) {
            client.watching = true;
            rack_.add_watcher(client.fd);
        }
    }
    // Only an unfinished line is left here; the limit keeps a client that never sends a newline
    // from growing the buffer without end.
    if (client.input.size() > kMaxLineLength) {
        const std::string reply = "error line too long\n";
        send(client.fd, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        return false;
    }
    return true;
}

void Server::run(int stop_fd) {
    // Both threads wait on stop_fd, and because nobody reads it, it stays readable and stops both.
    // After the join no thread touches clients_ or cards_.
    std::thread control([this, stop_fd] { serve_control(stop_fd); });
    serve_cards(stop_fd);
    control.join();
}

void Server::serve_control(int stop_fd) {
    // Tags: 0 the stop descriptor, 1 the listener, else a client's descriptor + 2.
    ReadySet set;
    set.add(stop_fd, 0);
    set.add(control_listen_, 1);
    std::vector<uint64_t> ready;
    for (;;) {
        if (!set.wait(-1, ready))
            return;
        bool incoming = false;
        for (const uint64_t tag : ready) {
            if (tag == 0)
                return;
            if (tag == 1) {
                incoming = true;
                continue;
            }
            const int fd = static_cast<int>(tag - 2);
            // Looked up by descriptor because erasing clients moves the others within the vector,
            // so a pointer or index would not last.
            const auto client =
                std::find_if(clients_.begin(), clients_.end(), [fd](const Client& c) { return c.fd == fd; });
            if (client == clients_.end() || on_client(*client))
                continue;
            {
                // Done before the close, so that the rack never writes events to a number that a
                // later connection may have been given.
                std::lock_guard lock(rack_.mutex());
                rack_.remove_watcher(fd);
            }
            close(fd);
            clients_.erase(client);
        }
        // Accepted after the loop, so a number closed in this round cannot come back while older
        // tags are still being handled.
        if (incoming && accept_client())
            set.add(clients_.back().fd, static_cast<uint64_t>(clients_.back().fd) + 2);
    }
}

void Server::serve_cards(int stop_fd) {
    ReadySet set;
    set.add(stop_fd, card_tag(CardFd::Stop, 0, stop_fd));
    for (size_t card = 0; card < cards_.size(); ++card) {
        set.add(cards_[card].listen_fd, card_tag(CardFd::Listener, card, cards_[card].listen_fd));
        if (cards_[card].control_fd >= 0)
            set.add(cards_[card].control_fd, card_tag(CardFd::Control, card, cards_[card].control_fd));
    }
    std::vector<uint64_t> ready;
    std::vector<size_t> incoming;
    for (;;) {
        // The time-out is the time until the next delayed reply, or none at all when no reply is
        // waiting.
        if (!set.wait(send_due_replies(), ready))
            return;
        incoming.clear();
        for (const uint64_t tag : ready) {
            const size_t card = card_of(tag);
            const int fd = fd_of(tag);
            switch (kind_of(tag)) {
            case CardFd::Stop:
                return;
            case CardFd::Listener:
                incoming.push_back(card); // after the others, so no number is reused within this round
                break;
            case CardFd::Control:
                // The tag may be older than the connection; it counts only while the card still
                // holds this descriptor.
                if (cards_[card].control_fd == fd)
                    on_control(card);
                break;
            case CardFd::Pending:
                if (std::find(cards_[card].pending.begin(), cards_[card].pending.end(), fd) ==
                    cards_[card].pending.end())
                    break;
                // Removed while still open, because on_pending() may close it.
                set.remove(fd); // an audio connection goes to the pump
                on_pending(card, fd);
                // True only if the connection was taken as the control one; it then returns to the
                // set under its new kind.
                if (cards_[card].control_fd == fd)
                    set.add(fd, card_tag(CardFd::Control, card, fd));
                break;
            }
        }
        // One connection is accepted per listener and round; others still queued make the listener
        // ready again at the next wait.
        for (const size_t card : incoming)
            if (accept_card(card))
                set.add(cards_[card].pending.back(),
                        card_tag(CardFd::Pending, card, cards_[card].pending.back()));
        send_due_replies();
    }
}

} // namespace sim
