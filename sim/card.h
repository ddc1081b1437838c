// SPDX-License-Identifier: Apache-2.0
// card.h: one virtual card: the driver's side of the device protocol (requests
// and replies, registers, gains, lamps, the queue of changed ports and its
// eventfd) and the port models behind its ports: the simulator's lines and
// sets, or any other CardPort.
//
// Threads: not thread-safe; the card rack's lock guards every call. The card
// owns its port models and the engine's eventfd it was given.
#ifndef SIM_CARD_H
#define SIM_CARD_H

#include "fxo_line.h"
#include "fxs_set.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace sim {

// Port types of the card information reply.
enum class PortType : uint8_t { Absent = 0, Fxs = 1, Fxo = 2 };

// Bits of the capability byte a card may append to its card information.
enum CardCapability : uint8_t {
    kCapEarlyCallerId = 0x01, // caller-ID record before the first ring (command 20, FXO status bit 6)
    kCapFarEndCleared = 0x02, // FXO status bit 5 while the far end has cleared
    kCapDigital = 0x04,       // no hybrid on the card's ports
};

// One port of a card: its type and the model behind it (null when absent).
struct PortSlot {
    PortType type = PortType::Absent;
    std::unique_ptr<CardPort> model;
};

class Card {
  public:
    static constexpr size_t kMaxQueuedFrames = 4; // frames from the engine kept per port
    // While ports stay queued without a driver command 7, the eventfd is
    // signalled again after this many frames (an engine that reset its
    // eventfd after the signal still fetches the change).
    static constexpr int kResignalFrames = 10;

    // letters: 8 or 16 of "O" (FXO line), "S" (FXS set), "X" (absent), the
    // simulator's models; first_channel is the 1-based channel number of port 0.
    Card(std::string_view letters, int first_channel, EventSink& sink, int country_index);
    // ports: 8 or 16 slots. capabilities: the byte appended to the card
    // information reply; none for a card that announces none (reply 1 + 2n bytes).
    Card(std::vector<PortSlot> ports, int first_channel, EventSink& sink,
         std::optional<uint8_t> capabilities = std::nullopt);
    ~Card();
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    size_t ports() const { return types_.size(); }
    int first_channel() const { return first_channel_; }
    CardPort* model(size_t p) { return models_[p].get(); }
    // The simulator's model behind port p; null when absent or another kind of model.
    PortModel* port(size_t p) { return dynamic_cast<PortModel*>(models_[p].get()); }
    FxoLine* fxo(size_t p);
    FxsSet* fxs(size_t p);
    bool lamp(size_t p) const { return lamps_[p]; }
    // Whether an engine holds the card (it passed its eventfd with the card information).
    bool attached() const { return event_fd_ >= 0; }

    // One driver request (byte 0 the driver command code); the reply bytes.
    // event_fd is the descriptor passed beside the request (-1 for none); the
    // card takes it over when the request is card information (command 2) and
    // closes it otherwise.
    std::vector<uint8_t> handle_request(std::span<const uint8_t> request, int event_fd);

    // The engine's connection pair closed: forget its eventfd and queue, put
    // FXO ports on-hook and the line feeds back to forward active.
    void detach();

    // A frame from the engine in the write layout; other lengths are skipped.
    void receive_frame(std::span<const uint8_t> frame);
    // Steps every port by 10 ms and writes the frame the card sends in the read
    // layout (ports * 80 mu-law bytes).
    void tick(std::span<uint8_t> frame);
    // Queues the ports whose status changed since last reported and signals
    // the eventfd. Called after every request, tick and control action.
    void refresh_status();

  private:
    struct Gains {
        uint8_t flags = 0;
        // Value bytes as written, replied in the same order (FXS: the 16-bit
        // value high byte first, both ways).
        std::array<uint8_t, 2> a{}; // path A
        std::array<uint8_t, 2> b{}; // path B
    };
    // The newest kMaxQueuedFrames frames from the engine, oldest first; a
    // fixed ring, so the audio path allocates nothing.
    class FrameQueue {
      public:
        // The place of a new newest frame, for the caller to fill.
        Frame& push();
        // The oldest frame, taken out (silence when none waits); valid until the next push.
        const Frame& take();
        void clear() { count_ = 0; }

      private:
        std::array<Frame, kMaxQueuedFrames> frames_{};
        size_t head_ = 0;
        size_t count_ = 0;
    };
    struct PortState {
        std::array<uint8_t, 256> registers{};
        std::array<uint16_t, 256> indirect{};
        Gains gains;
        uint8_t last_status = 0;
        bool queued = false;
        FrameQueue from_engine;
    };

    void signal_event();
    void set_lamp(size_t p, bool on);
    std::vector<uint8_t> card_information(std::span<const uint8_t> request, int event_fd);
    std::vector<uint8_t> next_changed_port();
    std::vector<uint8_t> gain_request(uint8_t code, size_t p, std::span<const uint8_t> request);
    void dial(size_t p, std::span<const uint8_t> codes);

    int first_channel_;
    std::vector<PortType> types_;
    std::vector<std::unique_ptr<CardPort>> models_; // null for absent ports
    std::vector<PortState> state_;
    std::vector<bool> lamps_;
    std::array<uint8_t, 256> aux_{};
    std::deque<uint8_t> changed_; // ports waiting for driver command 7
    int frames_since_signal_ = 0;
    int event_fd_ = -1; // the engine's eventfd, owned
    std::optional<uint8_t> capabilities_;
    EventSink& sink_;
};

} // namespace sim

#endif
