// SPDX-License-Identifier: Apache-2.0
// outbound_call.cpp: the progress of a call placed on a SIP line.
#include "outbound_call.h"

namespace sipcard {

// Follows a call placed from the port through its states and gives the port the matching tone.
// Keys gather while Dialling; dialled() then either releases the number to call or ends in
// Congestion, and from there answer() and far_end_cleared() move the state. Apart from reset(),
// changes pass through become(), which keeps state and tone in step, and fill() plays whatever
// tone that left.
std::string_view outbound_state_name(OutboundState state) {
    switch (state) {
    case OutboundState::None:
        return "none";
    case OutboundState::Dialling:
        return "dialling";
    case OutboundState::Calling:
        return "calling";
    case OutboundState::Ringback:
        return "ringback";
    case OutboundState::EarlyMedia:
        return "early-media";
    case OutboundState::Busy:
        return "busy";
    case OutboundState::Congestion:
        return "congestion";
    case OutboundState::Connected:
        return "connected";
    }
    return "none";
}

OutboundState state_for_answer(int code) {
    // These codes and 183 are picked out before the 1xx range below, which would otherwise turn
    // them into Calling.
    if (code == 180 || code == 181 || code == 182)
        return OutboundState::Ringback;
    if (code == 183)
        return OutboundState::EarlyMedia;
    if (code >= 100 && code < 200)
        return OutboundState::Calling;
    if (code >= 200 && code < 300)
        return OutboundState::Connected;
    if (code == 486 || code == 600)
        return OutboundState::Busy;
    return OutboundState::Congestion; // 3xx not followed, 404, 480, other 4xx, 5xx, 6xx, no answer
}

void DialledNumber::add(std::string_view keys) {
    for (char key : keys) {
        if (key == ',')
            continue;
        const bool digit = (key >= '0' && key <= '9') || key == '*' || key == '#';
        // The mark sticks: after a 33rd digit or a stray letter, later good keys do not clear it,
        // only reset() does.
        if (!digit || digits_.size() >= kMaxDigits)
            invalid_ = true;
        else
            digits_ += key;
    }
}

void OutboundCall::dial(std::string_view keys) {
    if (state_ == OutboundState::None)
        become(OutboundState::Dialling);
    if (state_ == OutboundState::Dialling)
        number_.add(keys);
}

std::string OutboundCall::dialled() {
    if (state_ != OutboundState::Dialling)
        return {};
    // Also taken when no digit came at all, as after dial(",").
    if (!number_.valid()) {
        become(OutboundState::Congestion);
        return {};
    }
    become(OutboundState::Calling);
    return number_.digits();
}

void OutboundCall::answer(int code) {
    if (state_ == OutboundState::None || state_ == OutboundState::Dialling || connected())
        return;
    const OutboundState next = state_for_answer(code);
    // A 100 arriving after a 180 must not silence the ring-back tone, and a repeated 180 must not
    // start it afresh.
    if (next == OutboundState::Calling || next == state_)
        return;
    become(next);
}

void OutboundCall::far_end_cleared() {
    // Clearing before the answer counts as code 0, which gives Congestion.
    if (state_ != OutboundState::None && state_ != OutboundState::Dialling)
        become(connected() ? OutboundState::Busy : state_for_answer(0));
}

void OutboundCall::become(OutboundState state) {
    state_ = state;
    tone_.reset();
    if (state == OutboundState::Ringback)
        tone_.emplace(network_.tones->ringback);
    else if (state == OutboundState::Busy)
        tone_.emplace(network_.tones->busy);
    else if (state == OutboundState::Congestion)
        tone_.emplace(network_.tones->congestion);
}

void OutboundCall::fill(sim::Frame& to_port) {
    to_port.fill(0);
    if (tone_)
        tone_->fill(to_port);
}

void OutboundCall::reset() {
    state_ = OutboundState::None;
    number_ = {};
    tone_.reset();
}

} // namespace sipcard
