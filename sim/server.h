// SPDX-License-Identifier: Apache-2.0
// server.h: the sockets of a card rack: one SOCK_SEQPACKET socket per card in
// its class folder (the device protocol's control and audio connections) and
// the text control socket. Their names are the program's, so that two card
// programs can serve one device folder.
//
// Threads: run() serves the card sockets on the calling thread and the
// control socket on a second thread of its own (so that a slow control
// command, such as loading a long file, never delays a driver reply); each
// thread owns its own connections and takes the rack's lock around every
// request. The audio connection is handed to the rack for the pump.
#ifndef SIM_SERVER_H
#define SIM_SERVER_H

#include "card_rack.h"

#include <chrono>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace sim {

inline constexpr const char* kClass8 = "{5558118E-E854-4E3E-AB58-3410552DBD31}";
inline constexpr const char* kClass16 = "{3CBC95E8-DB81-4F0F-A3F8-9BEC9C83185E}";

// The device directory: LINECARD_DEVICE_DIR, else /run/linecard.
std::string default_device_dir();

// What a program's sockets are called: DIR/{class}/PREFIXnn and DIR/CONTROL.
struct SocketNames {
    std::string card_prefix = "card";
    std::string control = "control";
    std::string program = "linecard-sim"; // named when another one serves the folder
};

class Server {
  public:
    Server(CardRack& rack, std::string dir, SocketNames names = {});
    ~Server(); // closes every connection and removes the sockets
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Creates the folders and listens on every socket; false and error on failure.
    bool open(std::string& error);
    // Serves until stop_fd becomes readable (it is waited on, never read).
    void run(int stop_fd);
    // Before run: card `card` (0-based) answers every control request
    // `delay` late, as a slow card would; the other cards are not held up.
    void set_reply_delay(size_t card, std::chrono::milliseconds delay);

  private:
    struct CardEndpoint {
        std::string path;
        int listen_fd = -1;
        int control_fd = -1;      // the engine's control connection
        std::vector<int> pending; // accepted, role not yet named
        std::chrono::milliseconds reply_delay{0};
        std::deque<std::pair<std::chrono::steady_clock::time_point, std::vector<uint8_t>>>
            delayed; // replies due
    };
    struct Client {
        int fd;
        std::string input;
        bool watching = false;
    };

    void serve_cards(int stop_fd);
    void serve_control(int stop_fd);
    bool accept_card(size_t card); // true: a connection was added to the card's pending ones
    void on_pending(size_t card, int fd);
    void on_control(size_t card);
    void send_reply(size_t card, const std::vector<uint8_t>& reply);
    // Sends the delayed replies that are due; returns the ms until the next (-1: none).
    int send_due_replies();
    void drop_engine(size_t card);
    bool accept_client();           // true: a client was added at the end
    bool on_client(Client& client); // false: close it

    CardRack& rack_;
    std::string dir_;
    SocketNames names_;
    std::vector<CardEndpoint> cards_;
    std::vector<std::string> folders_;
    std::string control_path_;
    int control_listen_ = -1;
    std::vector<Client> clients_;
};

} // namespace sim

#endif
