// SPDX-License-Identifier: Apache-2.0
// simulator.cpp: channel look-up, control commands and event fan-out.
#include "simulator.h"

namespace sim {

namespace {

template <class... F> struct Overload : F... { using F::operator()...; };
template <class... F> Overload(F...) -> Overload<F...>;

} // namespace

bool valid_card_letters(std::string_view letters) {
    return (letters.size() == 8 || letters.size() == 16) &&
           letters.find_first_not_of("OSX") == std::string_view::npos;
}

Simulator::Simulator(const std::vector<std::string>& cards, int country_index) {
    int channel = 1;
    for (size_t size : {size_t{8}, size_t{16}})
        for (const std::string& letters : cards) {
            if (letters.size() != size)
                continue;
            add_card(std::make_unique<Card>(letters, channel, *this, country_index));
            channel += static_cast<int>(size);
        }
}

Simulator::Target Simulator::find(int channel) {
    int base = 1;
    for (size_t i = 0; i < card_count(); ++i) {
        const int n = static_cast<int>(card(i).ports());
        if (channel >= base && channel < base + n)
            return {&card(i), static_cast<size_t>(channel - base)};
        base += n;
    }
    return {};
}

std::string Simulator::status_lines() {
    std::string out;
    for (size_t i = 0; i < card_count(); ++i) {
        Card& c = card(i);
        for (size_t p = 0; p < c.ports(); ++p) {
            out += std::to_string(c.first_channel() + static_cast<int>(p)) + ' ';
            out += c.port(p) ? c.port(p)->describe(c.lamp(p)) : std::string("absent");
            out += '\n';
        }
    }
    return out + "ok " + std::to_string(channel_count()) + " channels";
}

std::string Simulator::run(const ControlCommand& command, std::vector<int16_t>* speech) {
    if (std::holds_alternative<StatusCommand>(command))
        return status_lines();
    if (std::holds_alternative<WatchCommand>(command))
        return "ok watching";
    const int channel =
        std::visit(Overload{[](const StatusCommand&) { return 0; }, [](const WatchCommand&) { return 0; },
                            [](const auto& c) { return c.channel; }},
                   command);
    const Target t = find(channel);
    const std::string name = "channel " + std::to_string(channel);
    if (t.card == nullptr)
        return "error " + name + " does not exist (" + std::to_string(channel_count()) + " channels)";
    PortModel* port = t.card->port(t.port);
    if (port == nullptr)
        return "error " + name + " is an absent port";
    FxoLine* line = t.card->fxo(t.port);
    FxsSet* set = t.card->fxs(t.port);
    const std::string not_fxo = name + " is not an FXO line";
    const std::string not_fxs = name + " is not an FXS set";
    std::string error =
        std::visit(Overload{
                       [&](const RingCommand& c) {
                           if (!line)
                               return not_fxo;
                           CallerIdInfo info = c.info;
                           info.time = callerid_time_now();
                           return line->ring(c.kind, info);
                       },
                       [&](const DtmfCommand& c) { return port->send_dtmf(c.keys, c.timing); },
                       [&](const SayCommand&) { return port->say(std::move(*speech)); },
                       [&](const ListenCommand& c) { return port->listen(c.file); },
                       [&](const HangupCommand&) { return line ? line->hang_up() : set->hang_up(); },
                       [&](const LiftCommand&) { return set ? set->lift() : not_fxs; },
                       [&](const HookCommand&) { return set ? set->hang_up() : not_fxs; },
                       [&](const FlashCommand& c) { return set ? set->flash(c.ms) : not_fxs; },
                       [&](const StatusCommand&) { return std::string(); },
                       [&](const WatchCommand&) { return std::string(); },
                   },
                   command);
    t.card->refresh_status();
    return error.empty() ? "ok" : "error " + error;
}

std::string Simulator::execute(std::string_view line, bool& watch) {
    watch = false;
    std::string error;
    const auto command = parse_command(line, error);
    if (!command)
        return "error " + error;
    std::vector<int16_t> speech;
    if (const auto* say = std::get_if<SayCommand>(&*command)) {
        auto loaded = load_speech(say->file, error); // file I/O outside the lock
        if (!loaded)
            return "error " + error;
        speech = std::move(*loaded);
    }
    watch = std::holds_alternative<WatchCommand>(*command);
    std::lock_guard lock(mutex());
    return run(*command, &speech);
}

} // namespace sim
