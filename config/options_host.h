// SPDX-License-Identifier: Apache-2.0
// What the Options dialog reads from the console and hands back to it.
//
// Threads: the window thread. The console's implementation replaces its live
// snapshots in one step each (the calls read them on the worker threads).
#pragma once

#include <string>
#include <vector>

#include "port_tree.h"
#include "topics.h"

namespace ivr {

class OptionsHost {
  public:
    virtual ~OptionsHost() = default;
    virtual int PortCount() const = 0;
    // Port n (1-based): "FXO", "FXS", or another text for an absent port.
    virtual std::string PortType(int port) const = 0;
    // The service-tree file could not be read at start-up.
    virtual bool ConfigFailed() const = 0;
    virtual std::vector<Topic> Topics() const = 0;
    virtual std::vector<std::string> UserIds() const = 0;
    // Lead-in: the live tree `index` becomes `tree`; the others stay.
    virtual void ReplaceLiveTree(int index, const PortTree& tree) = 0;
    // Apply: trees[0] to trees[port count] replace the live trees of the
    // template and the ports, and the topics and user IDs replace the live
    // lists (the extension numbers are read afresh from the program profile).
    virtual void HandOver(const std::vector<PortTree>& trees, const std::vector<Topic>& topics,
                          const std::vector<std::string>& userIds) = 0;
    // The Tel dialog saved an extension number (at once, like every
    // profile choice): the calls take the profile's numbers now.
    virtual void ExtensionsChanged() = 0;
};

} // namespace ivr
