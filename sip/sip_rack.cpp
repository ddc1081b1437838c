// SPDX-License-Identifier: Apache-2.0
// sip_rack.cpp: building the SIP lines' cards; the control commands.
#include "sip_rack.h"

#include "control_protocol.h"

namespace sipcard {

// Builds the cards of SIP lines and, if asked, one card of telephone sets, then answers the text
// commands of the control socket. The constructor creates each SipLine or SipSet, keeps a plain
// pointer to it for access by index, and moves the object into a port slot so that the card owns
// it. execute() later walks those same cards under the rack's mutex to report on their ports.
SipRack::SipRack(size_t cards, size_t lines_per_card, LineEvents& events, uint8_t capabilities,
                 int flash_max_ms, size_t sets, SetEvents* set_events) {
    const size_t ports = lines_per_card <= 8 ? 8 : 16;
    // A card that announces nothing answers the card information as the simulator's do.
    const auto announced = capabilities != 0 ? std::optional<uint8_t>(capabilities) : std::nullopt;
    // Channels advance by ports, not by lines: with two cards of 4 lines each, the lines sit on
    // channels 1-4 and 9-12, and a card of sets would start at 17.
    int channel = 1;
    for (size_t c = 0; c < cards; ++c) {
        std::vector<sim::PortSlot> slots(ports);
        for (size_t p = 0; p < lines_per_card; ++p) {
            auto line = std::make_unique<SipLine>(channel + static_cast<int>(p), lines_.size(), *this, events,
                                                  capabilities, flash_max_ms);
            // The pointer is taken before the move below empties the unique_ptr.
            lines_.push_back(line.get());
            slots[p] = {sim::PortType::Fxo, std::move(line)};
        }
        add_card(std::make_unique<sim::Card>(std::move(slots), channel, *this, announced));
        channel += static_cast<int>(ports);
    }
    if (sets == 0 || set_events == nullptr)
        return;
    std::vector<sim::PortSlot> slots(sets <= 8 ? 8 : 16);
    for (size_t p = 0; p < sets; ++p) {
        auto set = std::make_unique<SipSet>(p, *set_events);
        sets_.push_back(set.get());
        slots[p] = {sim::PortType::Fxs, std::move(set)};
    }
    add_card(std::make_unique<sim::Card>(std::move(slots), channel, *this, announced));
}

// A rack without cards counts as not attached, although the loop finds nothing to object to.
bool SipRack::engine_attached() {
    for (size_t i = 0; i < card_count(); ++i)
        if (!card(i).attached())
            return false;
    return card_count() > 0;
}

std::string SipRack::execute(std::string_view text, bool& watch) {
    watch = false;
    std::string error;
    const auto tokens = sim::tokenize(text, error);
    if (!tokens)
        return "error " + error;
    if (tokens->size() == 1 && (*tokens)[0] == "watch") {
        watch = true;
        return "ok watching";
    }
    if (tokens->size() != 1 || (*tokens)[0] != "status")
        return "error unknown command (status, watch)";
    std::lock_guard lock(mutex());
    std::string out;
    for (size_t i = 0; i < card_count(); ++i)
        for (size_t p = 0; p < card(i).ports(); ++p) {
            out += std::to_string(card(i).first_channel() + static_cast<int>(p)) + ' ';
            // At most one of the two casts succeeds; a port with neither kind of model is printed
            // as absent.
            const auto* line = dynamic_cast<const SipLine*>(card(i).model(p));
            const auto* set = dynamic_cast<const SipSet*>(card(i).model(p));
            out += line ? line->describe() : set ? set->describe() : std::string("absent");
            out += '\n';
        }
    if (trunk_ != nullptr)
        out += trunk_->describe() + '\n';
    return out + "ok " + std::to_string(lines_.size()) + " lines" +
           (sets_.empty() ? "" : ", " + std::to_string(sets_.size()) + " sets");
}

} // namespace sipcard
