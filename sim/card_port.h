// SPDX-License-Identifier: Apache-2.0
// card_port.h: what a card needs of the model behind one of its ports, so that
// one card serves the simulator's lines and sets as well as other port models
// (a line fed by a SIP dialog). The card steps every model once per 10 ms
// frame and hands it the driver requests aimed at its port.
//
// Threads: models are not thread-safe; the card rack's lock guards every call.
#ifndef SIM_CARD_PORT_H
#define SIM_CARD_PORT_H

#include "country_cadences.h"
#include "tone_table.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

inline constexpr size_t kFrameSamples = 80; // 10 ms at 8 kHz
using Frame = std::array<int16_t, kFrameSamples>;

// Receives the event lines of the control socket's `watch` ("answered 3").
class EventSink {
  public:
    virtual void emit(const std::string& line) = 0;

  protected:
    ~EventSink() = default;
};

// The parts of the network a country fixes: ring cadence and tones.
struct Network {
    CountryRow cadence;
    const NetworkTones* tones;
};
Network network_of(int country_index);

class CardPort {
  public:
    CardPort() = default;
    virtual ~CardPort() = default;
    CardPort(const CardPort&) = delete;
    CardPort& operator=(const CardPort&) = delete;

    // Status byte of driver command 17 (FXO) or 33 (FXS).
    virtual uint8_t status() const = 0;
    // One 10 ms step: from_port is what the port sent in this frame (silence
    // when the engine sent nothing), to_port receives what the port hears.
    virtual void tick(const Frame& from_port, Frame& to_port) = 0;
    // The engine's connection closed: the card drops what the engine had set.
    virtual void engine_detached() = 0;
    // The country the engine named in its card information request.
    virtual void set_network(const Network& network) = 0;
    // Driver command 6: the card sends DTMF keys ("0-9*#A-D", "," pause).
    virtual void dial(std::string_view keys) = 0;
    // Driver commands 18 / 19 (FXO ports).
    virtual void set_hook(bool /*off_hook*/) {}
    // A write of line-feed register 64 (FXS ports).
    virtual void set_line_feed(uint8_t /*value*/) {}
    // Driver command 20 (FXO ports of a card with early caller ID): the
    // pending caller-ID record, read and cleared; {0} when none is pending.
    virtual std::vector<uint8_t> take_caller_id() { return {0}; }
};

} // namespace sim

#endif
