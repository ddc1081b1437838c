// SPDX-License-Identifier: Apache-2.0
// card_rack.h: the cards one program serves in the engine's channel order, their
// audio connections, and the text control socket's commands and event lines.
// The socket server and the audio pump work on a rack; the simulator and the
// SIP card each are one, with their own port models and control commands.
//
// Threads: one lock (mutex()) guards the cards, their models, the audio
// descriptors and the watchers. The server threads and the audio pump take it;
// execute() takes it itself.
#ifndef SIM_CARD_RACK_H
#define SIM_CARD_RACK_H

#include "card.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class CardRack : public EventSink {
  public:
    CardRack() = default;
    virtual ~CardRack();
    CardRack(const CardRack&) = delete;
    CardRack& operator=(const CardRack&) = delete;

    std::mutex& mutex() { return mutex_; }
    // Cards in channel order: the 8-port cards, then the 16-port cards.
    size_t card_count() const { return cards_.size(); }
    Card& card(size_t i) { return *cards_[i]; }
    // Index of the card among the cards of its class (the socket name's number).
    size_t index_in_class(size_t i) const { return class_index_[i]; }
    size_t channel_count() const;

    // Audio connection of a card (-1 none); guarded by mutex(). The rack
    // closes a descriptor it replaces.
    int audio_fd(size_t card) const { return audio_fds_[card]; }
    void set_audio_fd(size_t card, int fd);

    // Runs one control line; the reply lines ("ok ..." or "error ..." last),
    // without the final newline. Takes the lock. watch is set when the
    // command was `watch` (the caller then adds the connection as a watcher).
    virtual std::string execute(std::string_view line, bool& watch) = 0;

    // Watch connections (descriptors owned by the caller); guarded by mutex().
    // A new watcher has the lines from its adding on.
    void add_watcher(int fd);
    void remove_watcher(int fd);
    // Also receives every event line (tests); set before any thread starts.
    void set_observer(std::function<void(const std::string&)> observer) { observer_ = std::move(observer); }

    // EventSink: queues the line for every watcher (the observer has it at
    // once); called with the lock held.
    void emit(const std::string& line) override;
    // Sends the queued lines to the watchers, in one write each; lock held.
    // The pump does it after every 10 ms tick, the control socket before a
    // reply, so a frame's events cost one wake-up of a watcher, and the lines
    // a command caused still come before its reply.
    void flush_events();

  protected:
    // Before any thread starts: adds the next card in channel order (every
    // 8-port card before the 16-port cards).
    void add_card(std::unique_ptr<Card> card);

  private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<Card>> cards_;
    std::vector<size_t> class_index_;
    std::vector<int> audio_fds_;
    std::vector<int> watchers_;
    std::string queued_events_; // lines not yet sent to the watchers
    std::function<void(const std::string&)> observer_;
};

} // namespace sim

#endif
