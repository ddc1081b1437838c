// SPDX-License-Identifier: Apache-2.0
// phone_client.h: a client of linecard-sim's control socket: sends command
// lines and reads reply and event lines. Used by linecard-phone and tests.
#ifndef SIM_PHONE_CLIENT_H
#define SIM_PHONE_CLIENT_H

#include <optional>
#include <string>
#include <vector>

namespace sim {

class ControlClient {
  public:
    // Connects to DIR/NAME (the simulator's DIR/control by default); nullopt
    // (errno set) when it cannot.
    static std::optional<ControlClient> connect(const std::string& dir, const std::string& name = "control");
    ControlClient(ControlClient&& other) noexcept;
    ControlClient& operator=(ControlClient&&) = delete;
    ~ControlClient();

    bool send_line(const std::string& line);
    // The next line without its newline; nullopt on time-out (timeout_ms >= 0)
    // or when the connection closed (closed() then tells).
    std::optional<std::string> read_line(int timeout_ms);
    bool closed() const { return closed_; }
    // Sends a command and collects its reply lines, the last being "ok ..." or
    // "error ..."; nullopt when the simulator went away.
    std::optional<std::vector<std::string>> request(const std::string& line);

  private:
    explicit ControlClient(int fd) : fd_(fd) {}
    int fd_;
    std::string input_;
    bool closed_ = false;
};

// True for a final reply line ("ok", "ok ...", "error ...").
bool is_final_reply(const std::string& line);

} // namespace sim

#endif
