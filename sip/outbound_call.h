// SPDX-License-Identifier: Apache-2.0
// outbound_call.h: a call the engine places on a SIP line, as the port hears
// it. The engine seizes the idle line (off-hook: dial tone) and dials the
// number (driver command 6); once the keys have been played out the call
// goes to the trunk, and the port hears what a PSTN line gives at each step,
// so the engine's call-progress detector classifies the call as it would on
// an analog line: silence while the INVITE is on its way, the country's
// ring-back tone on 180, the far end's early media on 183 with SDP, the busy
// tone on 486/600, the congestion tone on 404, 480, other 4xx and 5xx (and
// for a number that cannot be dialled), the call's audio on 200, and the busy
// tone once the far end hangs up.
//
// Threads: a state object of its SipLine, under the card rack's lock.
#ifndef SIP_OUTBOUND_CALL_H
#define SIP_OUTBOUND_CALL_H

#include "card_port.h"
#include "signals.h"

#include <optional>
#include <string>
#include <string_view>

namespace sipcard {

// The number the engine dials: keys 0-9 * # (pauses "," skipped), at most
// kMaxDigits; any other key, or more, makes it a number that cannot be dialled.
class DialledNumber {
  public:
    static constexpr size_t kMaxDigits = 32;
    void add(std::string_view keys);
    bool valid() const { return !invalid_ && !digits_.empty(); }
    const std::string& digits() const { return digits_; }

  private:
    std::string digits_;
    bool invalid_ = false;
};

enum class OutboundState { None, Dialling, Calling, Ringback, EarlyMedia, Busy, Congestion, Connected };
std::string_view outbound_state_name(OutboundState state);

// What the port hears in a state, given the answer code that led to it.
OutboundState state_for_answer(int code);

class OutboundCall {
  public:
    void set_network(const sim::Network& network) { network_ = network; }
    OutboundState state() const { return state_; }
    bool active() const { return state_ != OutboundState::None; }
    // The port is connected to the far end (its audio both ways).
    bool connected() const { return state_ == OutboundState::Connected; }
    const std::string& number() const { return number_.digits(); }
    // The far end's RTP reaches the port (early media or connected).
    bool hears_far_end() const { return state_ == OutboundState::EarlyMedia || connected(); }

    // Keys the engine dials on the seized line; a number that cannot be
    // dialled gives the congestion tone once the keys are played.
    void dial(std::string_view keys);
    // The keys have been played: the number to call, the state Calling;
    // empty when there is nothing to call (then the state is Congestion).
    std::string dialled();
    // A response from the trunk (1xx-6xx), or 0 when the INVITE could not
    // be sent; the state follows it. The far end's BYE after the answer
    // makes it Busy.
    void answer(int code);
    void far_end_cleared();
    // The state's tone into the port's frame (silence when there is none;
    // the far end's audio is mixed in by the line).
    void fill(sim::Frame& to_port);
    void reset();

  private:
    void become(OutboundState state);

    sim::Network network_{};
    OutboundState state_ = OutboundState::None;
    DialledNumber number_;
    std::optional<sim::ToneSource> tone_;
};

} // namespace sipcard

#endif
