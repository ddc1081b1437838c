// SPDX-License-Identifier: Apache-2.0
// Where the engine gets its cards from: the single-instance lock and the
// enumeration and opening of the cards. SocketCardSource serves the device
// directory; tests give the engine in-process fakes.
//
// Threads: called only from LC_DeviceIoOpen / LC_DeviceIoClose.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "card_device.h"

namespace lc::platform {

class CardSource {
  public:
    virtual ~CardSource() = default;

    // Takes the single-instance lock: 0, LC_ERR_INSTANCE (cannot be created)
    // or LC_ERR_BUSY (another process holds it).
    virtual uint32_t lock() = 0;
    virtual void unlock() = 0;

    // Opens up to maxCards cards, all 8-port cards first, then the 16-port
    // cards, each class in enumeration order; a card that fails to open is
    // skipped. Returns 0, or the errno value when neither class can be listed.
    virtual uint32_t openCards(std::size_t maxCards, std::vector<std::unique_ptr<CardDevice>>& cards) = 0;
};

} // namespace lc::platform
