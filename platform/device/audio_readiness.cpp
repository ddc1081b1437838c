// SPDX-License-Identifier: Apache-2.0
// The cards' audio readiness set (see audio_readiness.h).
#include "audio_readiness.h"

#include <unistd.h>

#include <algorithm>

namespace lc::platform {

namespace {

bool Add(int epoll, unsigned card, int fd) {
    epoll_event event{};
    event.events = EPOLLIN;
    // epoll hands this index back with each event, so collect() can mark the card without looking
    // up its descriptor. The watch is level-triggered: a message left unread is reported again on
    // the next call.
    event.data.u32 = card;
    return ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) == 0;
}

} // namespace

AudioReadiness::~AudioReadiness() {
    clear();
}

void AudioReadiness::watch(const std::vector<std::unique_ptr<CardDevice>>& cards) {
    clear();
    watched_ = std::vector<std::atomic<uint8_t>>(cards.size());
    events_.assign(std::max<size_t>(cards.size(), 1), epoll_event{});
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    // Without a set, every watched_ entry stays 0 and collect() reports all cards as ready.
    if (epoll_ < 0)
        return;
    for (unsigned card = 0; card < cards.size(); ++card)
        if (const int fd = cards[card]->audioFd(); fd >= 0)
            watched_[card].store(Add(epoll_, card, fd) ? 1 : 0);
}

void AudioReadiness::clear() {
    if (epoll_ >= 0)
        ::close(epoll_);
    epoll_ = -1;
    watched_.clear();
    events_.clear();
}

// The old connection left the set when it was closed; the new one is added
// (a failed add leaves the card read every tick).
void AudioReadiness::rearm(unsigned card, int fd) {
    if (epoll_ < 0 || card >= watched_.size() || fd < 0)
        return;
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    watched_[card].store(Add(epoll_, card, fd) ? 1 : 0);
}

void AudioReadiness::collect(std::span<uint8_t> ready) {
    const size_t cards = std::min(ready.size(), watched_.size());
    // Unwatched cards start at 1 and stay there; watched ones start at 0 until epoll reports them.
    // With cards 0 and 2 watched out of three, this gives 0, 1, 0.
    for (size_t card = 0; card < ready.size(); ++card)
        ready[card] = card < cards && watched_[card].load() ? 0 : 1;
    if (epoll_ < 0 || cards == 0)
        return;
    const int n = ::epoll_wait(epoll_, events_.data(), static_cast<int>(cards), 0);
    if (n < 0) {
        // A failed wait, an interrupted one included, falls back to reading all cards, which costs
        // only some empty non-blocking reads.
        std::fill(ready.begin(), ready.end(), 1);
        return;
    }
    for (int i = 0; i < n; ++i)
        if (events_[i].data.u32 < cards)
            ready[events_[i].data.u32] = 1;
}

} // namespace lc::platform
