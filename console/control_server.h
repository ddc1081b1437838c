// SPDX-License-Identifier: Apache-2.0
// The console's control socket: a Unix stream socket on which an
// administrator (ivrdesk-ctl) asks the running console what it does.
//
// Protocol: the client sends one request line ("status", "channels --json",
// "hangup 3" ...); the server answers "ok" or "error: REASON" on the first
// line, then the answer's lines, and closes the connection, except for a
// follow request ("calls --follow"), whose answer goes on with one line per
// published item until the client leaves.
//
// Safety: the socket is mode 0660 (its folder decides who reaches it); a
// peer whose SO_PEERCRED uid is neither this process's nor root is refused.
// Everything is non-blocking and bounded: at most kMaxClients at once, a
// request line of at most kMaxRequest bytes, kMaxPending bytes waiting for
// a client that does not read (it is then dropped), kRequestTimeout for a
// request line to arrive. No client can hold the console up.
//
// Threads: the main loop only (the window thread of the headless host).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include <poll.h>

namespace ivr {

inline constexpr std::size_t kMaxClients = 16;
inline constexpr std::size_t kMaxRequest = 256;
inline constexpr std::size_t kMaxPending = 256 * 1024;
inline constexpr std::chrono::seconds kRequestTimeout{10};

struct ControlRequest {
    std::string command;           // "status", "calls", "hangup" ...
    std::vector<std::string> args; // the words after it, options left out
    bool json = false;             // --json
    bool follow = false;           // --follow
};

// "status --json" -> {"status", {}, json}; words are split at blanks.
ControlRequest ParseControlRequest(const std::string& line);

struct ControlAnswer {
    bool ok = true;
    std::string text;    // the first line's reason when !ok, else the body (lines ending in '\n')
    bool follow = false; // the connection stays for Publish
};

class ControlHandler {
  public:
    virtual ~ControlHandler() = default;
    virtual ControlAnswer Answer(const ControlRequest& request) = 0;
};

class ControlServer {
  public:
    explicit ControlServer(ControlHandler& handler) : handler_(handler) {}
    // Closes every connection and removes the socket.
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Binds the socket at `path` (its folder is made, mode 0750, when
    // missing). A socket left by a console that ended is replaced; one that
    // answers belongs to another console: false, with `error` saying so.
    bool Listen(const std::string& path, std::string& error);
    bool Listening() const { return listen_ >= 0; }

    // The descriptors the main loop waits on (readable, or writable while
    // an answer waits to go out).
    void AddPollFds(std::vector<pollfd>& fds) const;
    // Accepts, reads, answers and writes what can be done without waiting.
    void Serve();
    // One line (without '\n') to every follower of the same form (text or JSON).
    void Publish(const std::string& textLine, const std::string& jsonLine);

    std::size_t Clients() const { return clients_.size(); }
    // Clients dropped for a request that was too long or too late, or for
    // not reading their answer.
    std::size_t Dropped() const { return dropped_; }

  private:
    struct Client {
        int fd = -1;
        std::string in;
        std::string out;
        bool answered = false; // the request line was answered
        bool follow = false;
        bool json = false;
        std::chrono::steady_clock::time_point since;
    };

    void Accept();
    // False when the client is to be closed.
    bool Read(Client& client);
    bool Write(Client& client);

    ControlHandler& handler_;
    std::string path_;
    int listen_ = -1;
    std::vector<Client> clients_;
    std::size_t dropped_ = 0;
};

} // namespace ivr
