// simulator.h: the whole virtual installation: the cards in the engine's
// channel order, the control commands acting on their ports, and the event
// lines sent to `watch` connections.
//
// Threads: one lock (mutex()) guards the cards, their models, the audio
// descriptors and the watchers. The server thread and the audio pump take it;
// execute() takes it itself.
#ifndef SIM_SIMULATOR_H
#define SIM_SIMULATOR_H

#include "card.h"
#include "control_protocol.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

// One --card argument checked: 8 or 16 letters of O, S, X.
bool valid_card_letters(std::string_view letters);

class Simulator final : public EventSink {
  public:
    // cards: the --card arguments in the order given (validated).
    Simulator(const std::vector<std::string>& cards, int country_index);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    std::mutex& mutex() { return mutex_; }
    // Cards in channel order: the 8-port cards, then the 16-port cards.
    size_t card_count() const { return cards_.size(); }
    Card& card(size_t i) { return *cards_[i]; }
    // Index of the card among the cards of its class (socket name cardNN).
    size_t index_in_class(size_t i) const { return class_index_[i]; }
    size_t channel_count() const;

    // Audio connection of a card (-1 none); guarded by mutex(). The simulator
    // closes a descriptor it replaces.
    int audio_fd(size_t card) const { return audio_fds_[card]; }
    void set_audio_fd(size_t card, int fd);

    // Runs one control line; the reply lines ("ok ..." or "error ..." last),
    // without the final newline. Takes the lock. watch is set when the
    // command was `watch` (the caller then adds the connection as a watcher).
    std::string execute(std::string_view line, bool& watch);

    // Watch connections (descriptors owned by the caller); guarded by mutex().
    void add_watcher(int fd);
    void remove_watcher(int fd);
    // Also receives every event line (tests); set before any thread starts.
    void set_observer(std::function<void(const std::string&)> observer) { observer_ = std::move(observer); }

    // EventSink: sends the line to every watcher; called with the lock held.
    void emit(const std::string& line) override;

  private:
    struct Target {
        Card* card = nullptr;
        size_t port = 0;
    };
    Target find(int channel) const;
    std::string run(const ControlCommand& command, std::vector<int16_t>* speech);
    std::string status_lines() const;

    std::mutex mutex_;
    std::vector<std::unique_ptr<Card>> cards_;
    std::vector<size_t> class_index_;
    std::vector<int> audio_fds_;
    std::vector<int> watchers_;
    std::function<void(const std::string&)> observer_;
};

} // namespace sim

#endif
