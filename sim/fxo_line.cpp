// SPDX-License-Identifier: Apache-2.0
// fxo_line.cpp: the line model of an FXO port.
#include "fxo_line.h"

#include <algorithm>

namespace sim {

namespace {
constexpr int kCallerIdGapFrames = 50;     // 500 ms after a ring burst before caller ID
constexpr int kArrivalTimeoutFrames = 600; // the exchange gives up when the port does not answer in 6 s
constexpr int kExchangeDelayFrames = 20;   // 200 ms after the port answers before the message
constexpr int kAwaitOnHookFrames = 600;    // a port that stays off-hook 6 s has taken the call
} // namespace

std::string_view line_state_name(LineState state) {
    switch (state) {
    case LineState::Idle:
        return "idle";
    case LineState::Ringing:
        return "ringing";
    case LineState::Connected:
        return "connected";
    case LineState::Busy:
        return "busy";
    case LineState::DialTone:
        return "dialtone";
    case LineState::Outgoing:
        return "dialling";
    case LineState::Ringback:
        return "ringback";
    }
    return "idle";
}

FxoLine::FxoLine(int channel, EventSink& sink, const Network& network) : PortModel(channel, sink, network) {}

uint8_t FxoLine::status() const {
    return static_cast<uint8_t>((off_hook_ ? 0x01 : 0) | (ringing_bit() ? 0x04 : 0) |
                                (dialling() ? 0x10 : 0));
}

bool FxoLine::ringing_bit() const {
    if (state_ != LineState::Ringing || frame_ < lead_frames_)
        return false;
    return exchange_ == Exchange::None || exchange_ == Exchange::Arrival;
}

int FxoLine::cycle_frames() const {
    const CountryRow& c = network_.cadence;
    const int ms = c.on2 == 0 ? c.on1 + c.off1 : c.on1 + c.off1 + c.on2 + c.off2;
    return std::max(1, ms / 10);
}

bool FxoLine::voice_path_open() const {
    return state_ == LineState::Connected || state_ == LineState::Ringback;
}

void FxoLine::become(LineState state) {
    state_ = state;
    frame_ = 0;
    tone_.reset();
    if (state == LineState::Busy)
        tone_.emplace(network_.tones->busy);
    else if (state == LineState::DialTone)
        tone_.emplace(network_.tones->dial);
    else if (state == LineState::Ringback)
        tone_.emplace(network_.tones->ringback);
    if (!voice_path_open())
        stop_voice();
    if (state != LineState::Ringing) {
        cid_signal_.clear();
        cid_start_.reset();
        exchange_ = Exchange::None;
        lead_frames_ = 0;
    }
}

std::string FxoLine::ring(CallerIdKind kind, const CallerIdInfo& info) {
    if (state_ != LineState::Idle || off_hook_)
        return "channel " + std::to_string(channel()) + " is busy";
    become(LineState::Ringing);
    cid_signal_ = make_callerid_signal(kind, info);
    cid_pos_ = 0;
    const int signal_frames = static_cast<int>((cid_signal_.size() + kFrameSamples - 1) / kFrameSamples);
    const CountryRow& c = network_.cadence;
    const int first_group_ms = c.on2 == 0 ? c.on1 : c.on1 + c.off1 + c.on2;
    switch (kind) {
    case CallerIdKind::Fsk:
    case CallerIdKind::V23:
        cid_start_ = first_group_ms / 10 + kCallerIdGapFrames;
        break;
    case CallerIdKind::Dtmf:
        cid_start_ = 0;
        lead_frames_ = signal_frames + kCallerIdGapFrames;
        break;
    case CallerIdKind::Jclip:
        exchange_ = Exchange::Arrival;
        break;
    case CallerIdKind::None:
        break;
    }
    emit("ringing");
    return {};
}

void FxoLine::end_ringing() {
    emit("ring-stopped");
    // A port that is off-hook for the caller-ID exchange is left on a dead line.
    become(off_hook_ ? LineState::Busy : LineState::Idle);
}

void FxoLine::answer() {
    emit("ring-stopped");
    emit("answered");
    become(LineState::Connected);
}

std::string FxoLine::hang_up() {
    switch (state_) {
    case LineState::Idle:
        return "channel " + std::to_string(channel()) + " has no call";
    case LineState::Ringing:
        end_ringing();
        return {};
    case LineState::Busy:
        return "channel " + std::to_string(channel()) + " has no call";
    default:
        become(LineState::Busy);
        return {};
    }
}

std::string FxoLine::say(std::vector<int16_t> speech) {
    if (state_ == LineState::Ringback) // the called party answers by speaking
        become(LineState::Connected);
    return PortModel::say(std::move(speech));
}

std::string FxoLine::send_dtmf(std::string_view keys, const DtmfTiming& timing) {
    if (state_ == LineState::Ringback)
        become(LineState::Connected);
    return PortModel::send_dtmf(keys, timing);
}

void FxoLine::set_hook(bool off_hook) {
    if (off_hook == off_hook_)
        return;
    off_hook_ = off_hook;
    const auto now = std::chrono::steady_clock::now();
    if (!off_hook) {
        on_hook_at_ = now;
    } else if (on_hook_at_ && now - *on_hook_at_ < kFlashWindow) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - *on_hook_at_).count();
        emit("flash " + std::to_string(ms));
    }
    if (off_hook) {
        if (state_ == LineState::Idle) {
            become(LineState::DialTone);
        } else if (state_ == LineState::Ringing) {
            if (exchange_ == Exchange::Arrival && frame_ >= lead_frames_) {
                exchange_ = Exchange::Sending;
                exchange_frame_ = 0;
                cid_pos_ = 0;
            } else {
                answer();
            }
        }
        return;
    }
    if (state_ == LineState::Ringing) {
        if (exchange_ == Exchange::Sending || exchange_ == Exchange::AwaitOnHook) {
            exchange_ = Exchange::Gap;
            exchange_frame_ = 0;
        }
        return;
    }
    if (state_ != LineState::Idle) {
        emit("released");
        become(LineState::Idle);
    }
}

void FxoLine::engine_detached() {
    set_hook(false);
}

void FxoLine::tick(const Frame& from_port, Frame& to_port) {
    to_port.fill(0);
    switch (state_) {
    case LineState::Ringing: {
        const auto play_signal = [&] {
            const size_t n =
                std::min(kFrameSamples, cid_signal_.size() - std::min(cid_pos_, cid_signal_.size()));
            std::copy_n(cid_signal_.begin() + static_cast<std::ptrdiff_t>(cid_pos_), n, to_port.begin());
            cid_pos_ += n;
            return cid_pos_ >= cid_signal_.size();
        };
        switch (exchange_) {
        case Exchange::None:
            if (cid_start_ && frame_ >= *cid_start_ && !off_hook_ && cid_pos_ < cid_signal_.size())
                play_signal();
            break;
        case Exchange::Arrival:
            if (frame_ >= kArrivalTimeoutFrames)
                exchange_ = Exchange::None; // no answer to the arrival signal: ring without caller ID
            break;
        case Exchange::Sending:
            if (++exchange_frame_ > kExchangeDelayFrames && play_signal()) {
                exchange_ = Exchange::AwaitOnHook;
                exchange_frame_ = 0;
            }
            break;
        case Exchange::AwaitOnHook:
            if (++exchange_frame_ > kAwaitOnHookFrames)
                answer();
            break;
        case Exchange::Gap:
            if (++exchange_frame_ >= kCallerIdGapFrames) { // the ringing proper starts again
                exchange_ = Exchange::None;
                frame_ = 0;
                cid_start_.reset();
            }
            break;
        }
        const int ring_frame = frame_ - lead_frames_;
        if (ringing_bit() && ring_frame >= 0) {
            if (ring_frame / cycle_frames() >= kGiveUpCycles)
                end_ringing();
        }
        break;
    }
    case LineState::Connected:
        mix_voice(to_port);
        break;
    case LineState::DialTone:
        if (dialling())
            become(LineState::Outgoing);
        else
            tone_->fill(to_port);
        break;
    case LineState::Outgoing:
        if (!dialling())
            become(LineState::Ringback);
        break;
    case LineState::Busy:
    case LineState::Ringback:
        tone_->fill(to_port);
        break;
    case LineState::Idle:
        break;
    }
    ++frame_;
    hear(from_port, off_hook_ && state_ != LineState::Idle && state_ != LineState::Ringing);
}

} // namespace sim
