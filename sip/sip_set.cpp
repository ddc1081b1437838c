// SPDX-License-Identifier: Apache-2.0
// sip_set.cpp: a SIP phone as the set on an FXS port, stepped by the card clock.
#include "sip_set.h"

#include "fxs_set.h"

namespace sipcard {

namespace {
// A key received as an event is played for this long (as on a SIP line).
constexpr int kPressOnMs = 100, kPressOffMs = 60, kPressLevelDbm0 = -10;
} // namespace

// Plays the part of a telephone between a card's port and a SIP call. set_line_feed() starts a
// ringing and counts its bursts, while tick() handles one frame at a time: it ends a ringing that
// fell silent, carries audio when the set is lifted and listens for caller ID when it is not.
// Ringing and lifted exclude each other, so answered() ends the one as it starts the other.
// put_down() is the shared way back on hook.
SipSet::SipSet(size_t index, SetEvents& events) : index_(index), events_(events) {}

void SipSet::rung() {
    if (told_)
        return;
    told_ = true;
    events_.set_rung(index_);
}

void SipSet::set_line_feed(uint8_t value) {
    // Compared before feed_ is overwritten, so that writing ring twice in a row counts as one
    // burst.
    const bool new_burst = value == sim::kFeedRing && feed_ != sim::kFeedRing;
    feed_ = value;
    if (value == kFeedOpen && lifted_) {
        // Saved first because put_down() zeroes call_, and the event must still name the call.
        const uint32_t call = call_;
        put_down();
        events_.set_released(index_, call);
        return;
    }
    if (value != sim::kFeedRing || lifted_)
        return;
    since_burst_ = 0;
    if (!ringing_) {
        ringing_ = true;
        bursts_ = 0;
        told_ = false;
        caller_ = {};
        decoder_.reset();
    }
    if (new_burst && ++bursts_ >= 2)
        rung(); // no caller ID came in the first pause
}

bool SipSet::answered(uint32_t call, const MediaSetup& media) {
    // Zero means no call, so it is refused even though it equals call_ while no INVITE is noted.
    if (!ringing_ || call != call_ || call == 0 || lifted_)
        return false;
    ringing_ = false;
    lift(call, media);
    return true;
}

bool SipSet::picked_up(uint32_t call, const MediaSetup& media) {
    if (ringing_ || lifted_)
        return false;
    lift(call, media);
    return true;
}

void SipSet::lift(uint32_t call, const MediaSetup& media) {
    call_ = call;
    lifted_ = true;
    media_.start(media, call);
}

void SipSet::put_down() {
    lifted_ = false;
    call_ = 0;
    media_.stop();
    keys_.clear();
    decoder_.reset();
}

// When the call fails before an answer, told_ stays set, so later bursts of the same ringing do
// not raise set_rung again.
void SipSet::hung_up(uint32_t call) {
    if (call != call_ || call == 0)
        return;
    if (lifted_)
        put_down();
    else
        call_ = 0; // the INVITE failed: the set goes on ringing unanswered
}

void SipSet::press(uint32_t call, char key) {
    if (call == call_ && lifted_)
        keys_.put(std::string(1, key), kPressOnMs, kPressOffMs, kPressLevelDbm0);
}

void SipSet::engine_detached() {
    feed_ = 1;
    if (ringing_) {
        ringing_ = false;
        if (!lifted_)
            call_ = 0;
        if (told_)
            events_.set_ring_ended(index_);
    }
    if (lifted_) {
        const uint32_t call = call_;
        put_down();
        events_.set_released(index_, call);
    }
}

void SipSet::tick(const sim::Frame& from_port, sim::Frame& to_port) {
    to_port.fill(0);
    media_.take_packets();
    // Only frames without ring feed are counted, and each ring write zeroes the count, so a pause
    // shorter than kRingEndFrames does not end the ringing.
    if (ringing_ && feed_ != sim::kFeedRing && ++since_burst_ >= sim::FxsSet::kRingEndFrames) {
        ringing_ = false;
        if (!lifted_)
            call_ = 0; // the SIP side cancels the phone's call
        if (told_)
            events_.set_ring_ended(index_);
    }
    if (lifted_) {
        media_.play(to_port);
        keys_.mix(to_port);
        media_.send(from_port);
        return;
    }
    decoder_.process(from_port);
    if (const auto waiting = decoder_.take_message_waiting()) {
        message_waiting_ = *waiting;
        events_.set_message_waiting(index_, *waiting);
    }
    if (decoder_.complete()) {
        const sim::CallerIdInfo shown = decoder_.take();
        // caller_ is filled before rung() so that caller() is ready when the event goes out; an ID
        // that completes after the SIP side was told is taken but dropped.
        if (ringing_ && !told_) {
            caller_ = shown;
            rung();
        }
    }
}

std::string SipSet::describe() const {
    std::string out = "set hook=";
    out += lifted_ ? "off" : "on";
    out += ringing_ ? " ringing" : "";
    out += message_waiting_ ? " mwi=on" : " mwi=off";
    out += " call=" + std::to_string(call_);
    return out + media_.describe();
}

} // namespace sipcard
