// SPDX-License-Identifier: Apache-2.0
#include "socket_card_source.h"

#include "card_socket.h"
#include "device_directory.h"

namespace lc::platform {

SocketCardSource::SocketCardSource(std::string deviceDir) : fixedDir_(std::move(deviceDir)) {}

std::string SocketCardSource::dir() const {
    return fixedDir_.empty() ? DeviceDirectory() : fixedDir_;
}

uint32_t SocketCardSource::lock() {
    return lock_.acquire(dir() + "/" + kLockFileName);
}

void SocketCardSource::unlock() {
    lock_.release();
}

uint32_t SocketCardSource::openCards(std::size_t maxCards, std::vector<std::unique_ptr<CardDevice>>& cards) {
    CardList list = ListCards(dir());
    if (list.error)
        return static_cast<uint32_t>(list.error);
    for (const auto& card : list.cards) {
        if (cards.size() >= maxCards)
            break;
        if (auto opened = SocketCard::Open(card.path, card.ports))
            cards.push_back(std::move(opened));
    }
    return 0;
}

} // namespace lc::platform
