// SPDX-License-Identifier: Apache-2.0
// sip_rack.h: linecard-sip's cards: K cards of 8 or 16 ports (8 for up to 8
// lines each), the first `lines` ports of each a SIP line, the rest absent;
// then, with telephone sets, one more card whose first `sets` FXS ports are
// SIP phones (sip_set.h).
// Its control socket answers `status` (one line per SIP line) and `watch`.
//
// Threads: as the card rack's.
#ifndef SIP_SIP_RACK_H
#define SIP_SIP_RACK_H

#include "card_rack.h"
#include "sip_line.h"
#include "sip_set.h"
#include "trunk_registration.h"

#include <vector>

namespace sipcard {

class SipRack final : public sim::CardRack {
  public:
    SipRack(size_t cards, size_t lines_per_card, LineEvents& events, uint8_t capabilities, int flash_max_ms,
            size_t sets = 0, SetEvents* set_events = nullptr);

    size_t line_count() const { return lines_.size(); }
    SipLine& line(size_t i) { return *lines_[i]; }
    size_t set_count() const { return sets_.size(); }
    SipSet& set(size_t i) { return *sets_[i]; }
    // Whether an engine holds every card (guarded by mutex()).
    bool engine_attached();

    std::string execute(std::string_view line, bool& watch) override;
    // Before the server starts: `status` then shows the trunk's registration.
    void show_trunk(const TrunkStatus* status) { trunk_ = status; }

  private:
    const TrunkStatus* trunk_ = nullptr;
    std::vector<SipLine*> lines_; // owned by the cards
    std::vector<SipSet*> sets_;   // owned by the cards
};

} // namespace sipcard

#endif
