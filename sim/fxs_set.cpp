// SPDX-License-Identifier: Apache-2.0
// fxs_set.cpp: the telephone set model of an FXS port.
#include "fxs_set.h"

namespace sim {

FxsSet::FxsSet(int channel, EventSink& sink, const Network& network) : PortModel(channel, sink, network) {}

void FxsSet::set_line_feed(uint8_t value) {
    feed_ = value;
    if (value != kFeedRing || lifted_ || flash_frames_ > 0)
        return;
    since_burst_ = 0;
    if (!ringing_) {
        ringing_ = true;
        decoder_.reset();
        emit("ringing");
    }
}

std::string FxsSet::lift() {
    if (lifted_ || flash_frames_ > 0)
        return "channel " + std::to_string(channel()) + " is already off-hook";
    lifted_ = true;
    if (ringing_) {
        ringing_ = false;
        emit("ring-stopped");
    }
    emit("answered");
    return {};
}

std::string FxsSet::hang_up() {
    if (!lifted_ && flash_frames_ == 0)
        return "channel " + std::to_string(channel()) + " is already on-hook";
    lifted_ = false;
    flash_frames_ = 0;
    stop_voice();
    decoder_.reset();
    emit("released");
    return {};
}

std::string FxsSet::flash(int ms) {
    if (!lifted_)
        return "channel " + std::to_string(channel()) + " is on-hook";
    lifted_ = false;
    flash_frames_ = std::max(1, ms / 10);
    return {};
}

void FxsSet::engine_detached() {
    feed_ = kFeedForward;
}

std::string FxsSet::line_text() const {
    switch (feed_) {
    case kFeedForward:
        return "forward";
    case kFeedOnHookTx:
        return "onhook-tx";
    case kFeedRing:
        return "ring";
    default:
        return "feed" + std::to_string(feed_);
    }
}

std::string FxsSet::callerid_text() const {
    if (!shown_)
        return "-";
    return quote_token(shown_->number + "," + shown_->name + "," + shown_->time);
}

std::string FxsSet::extra_text() const {
    return message_waiting_ ? " mwi=on" : " mwi=off";
}

void FxsSet::tick(const Frame& from_port, Frame& to_port) {
    to_port.fill(0);
    if (flash_frames_ > 0 && --flash_frames_ == 0)
        lifted_ = true;
    if (ringing_ && feed_ != kFeedRing && ++since_burst_ >= kRingEndFrames) {
        ringing_ = false;
        emit("ring-stopped");
    }
    if (lifted_) {
        mix_voice(to_port);
    } else if (flash_frames_ == 0) {
        decoder_.process(from_port);
        if (const auto waiting = decoder_.take_message_waiting()) {
            message_waiting_ = *waiting;
            emit(std::string("mwi ") + (*waiting ? "on" : "off"));
        }
        if (decoder_.complete()) {
            shown_ = decoder_.take();
            emit("callerid " + quote_token(shown_->number) + " " + quote_token(shown_->name) + " " +
                 quote_token(shown_->time));
        }
    }
    hear(from_port, lifted_);
}

} // namespace sim
