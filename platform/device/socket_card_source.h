// SPDX-License-Identifier: Apache-2.0
// Cards of the device directory ($LINECARD_DEVICE_DIR), locked with
// linecard.lock in that directory.
#pragma once

#include <string>

#include "card_source.h"
#include "instance_lock.h"

namespace lc::platform {

class SocketCardSource final : public CardSource {
  public:
    // deviceDir empty: DeviceDirectory() at each open.
    explicit SocketCardSource(std::string deviceDir = {});

    uint32_t lock() override;
    void unlock() override;
    uint32_t openCards(std::size_t maxCards, std::vector<std::unique_ptr<CardDevice>>& cards) override;

  private:
    std::string dir() const;
    std::string fixedDir_;
    InstanceLock lock_;
};

} // namespace lc::platform
