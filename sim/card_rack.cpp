// SPDX-License-Identifier: Apache-2.0
// card_rack.cpp: the cards' order, audio descriptors and event fan-out.
#include "card_rack.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace sim {

CardRack::~CardRack() {
    for (int fd : audio_fds_)
        if (fd >= 0)
            close(fd);
}

void CardRack::add_card(std::unique_ptr<Card> card) {
    const size_t ports = card->ports();
    // Counts the cards of the same size before this one is added, so sizes 8, 8, 16 get indexes 0,
    // 1, 0. Counting after the push would include the card itself.
    class_index_.push_back(static_cast<size_t>(
        std::count_if(cards_.begin(), cards_.end(), [ports](const auto& c) { return c->ports() == ports; })));
    cards_.push_back(std::move(card));
    audio_fds_.push_back(-1);
}

size_t CardRack::channel_count() const {
    size_t n = 0;
    for (const auto& c : cards_)
        n += c->ports();
    return n;
}

void CardRack::set_audio_fd(size_t card, int fd) {
    // Setting the same descriptor again must not close it; passing -1 closes the old one and marks
    // the card as unconnected.
    if (audio_fds_[card] >= 0 && audio_fds_[card] != fd)
        close(audio_fds_[card]);
    audio_fds_[card] = fd;
}

void CardRack::add_watcher(int fd) {
    // Sends the waiting lines to the earlier watchers first, so the new one does not get events
    // from before it joined.
    flush_events();
    watchers_.push_back(fd);
}

void CardRack::remove_watcher(int fd) {
    std::erase(watchers_, fd);
}

void CardRack::emit(const std::string& line) {
    if (observer_)
        observer_(line);
    // With nobody watching, the line is dropped, not kept for a later watcher.
    if (watchers_.empty())
        return;
    queued_events_ += line;
    queued_events_ += '\n';
}

void CardRack::flush_events() {
    if (queued_events_.empty())
        return;
    for (int fd : watchers_) // a watcher too slow to read loses lines rather than stall the card
        [[maybe_unused]] const ssize_t n =
            send(fd, queued_events_.data(), queued_events_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    queued_events_.clear();
}

} // namespace sim
