// SPDX-License-Identifier: Apache-2.0
// simulator.h: the whole virtual installation: the cards of the simulator's
// lines and sets in the engine's channel order, and the control commands
// acting on their ports.
//
// Threads: as the card rack's; execute() takes the rack's lock itself.
#ifndef SIM_SIMULATOR_H
#define SIM_SIMULATOR_H

#include "card_rack.h"
#include "control_protocol.h"

#include <string>
#include <vector>

namespace sim {

// One --card argument checked: 8 or 16 letters of O, S, X.
bool valid_card_letters(std::string_view letters);

class Simulator final : public CardRack {
  public:
    // cards: the --card arguments in the order given (validated).
    Simulator(const std::vector<std::string>& cards, int country_index);

    std::string execute(std::string_view line, bool& watch) override;

  private:
    struct Target {
        Card* card = nullptr;
        size_t port = 0;
    };
    Target find(int channel);
    std::string run(const ControlCommand& command, std::vector<int16_t>* speech);
    std::string status_lines();
};

} // namespace sim

#endif
