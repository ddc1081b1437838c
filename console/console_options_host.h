// SPDX-License-Identifier: Apache-2.0
// ConsoleOptionsHost: the Options dialog's view of the console (port rows,
// live lists) and its hand-over into the live snapshots.
//
// Threads: the window thread; the calls keep reading the snapshots on the
// worker threads while they are replaced (see HandOverConfig).
#pragma once

#include "ivr_console.h"
#include "options_host.h"

namespace ivr {

class ConsoleOptionsHost : public OptionsHost {
  public:
    explicit ConsoleOptionsHost(IvrConsole& console) : console_(console) {}

    int PortCount() const override;
    std::string PortType(int port) const override;
    bool ConfigFailed() const override;
    std::vector<Topic> Topics() const override;
    std::vector<std::string> UserIds() const override;
    void ReplaceLiveTree(int index, const PortTree& tree) override;
    void HandOver(const std::vector<PortTree>& trees, const std::vector<Topic>& topics,
                  const std::vector<std::string>& userIds) override;
    void ExtensionsChanged() override;

  private:
    IvrConsole& console_;
};

} // namespace ivr
