// SPDX-License-Identifier: Apache-2.0
// sip_line.cpp: a SIP call on an FXO port, stepped by the card clock.
#include "sip_line.h"

#include "card.h"

namespace sipcard {

namespace {
// A key received as an event is played for this long (enough for any DTMF
// receiver, RFC 4733 events of a short press may end sooner).
constexpr sim::DtmfTiming kPressTiming{100, 60, -10};
constexpr uint8_t kStatusOffHook = 0x01;
constexpr uint8_t kStatusDialling = 0x10;
constexpr uint8_t kStatusFarEndCleared = 0x20;
constexpr uint8_t kStatusCallerIdReady = 0x40;
} // namespace

SipLine::SipLine(int channel, size_t index, sim::EventSink& sink, LineEvents& events, uint8_t capabilities,
                 int flash_max_ms)
    : index_(index), events_(events), capabilities_(capabilities),
      line_(channel, sink, sim::network_of(*sim::find_country("USA"))), flash_(flash_max_ms) {}

uint8_t SipLine::status() const {
    uint8_t s = line_.status() & static_cast<uint8_t>(~kStatusDialling);
    if (flash_.open())
        s &= static_cast<uint8_t>(~kStatusOffHook);
    if (dialler_.busy())
        s |= kStatusDialling;
    if (cleared_ && (capabilities_ & sim::kCapFarEndCleared))
        s |= kStatusFarEndCleared;
    if (pending_record_)
        s |= kStatusCallerIdReady;
    return s;
}

bool SipLine::free() const {
    return call_ == 0 && !cleared_ && line_.state() == sim::LineState::Idle &&
           !(line_.status() & kStatusOffHook);
}

bool SipLine::ring(uint32_t call, const CallerId& caller, const std::string& time_mmddhhmm,
                   const MediaSetup& media) {
    if (!free())
        return false;
    const bool early = capabilities_ & sim::kCapEarlyCallerId;
    const sim::CallerIdInfo info{caller.number, caller.name, time_mmddhhmm};
    if (!line_.ring(early ? sim::CallerIdKind::None : sim::CallerIdKind::Fsk, info).empty())
        return false;
    call_ = call;
    offered_ = media;
    if (early)
        pending_record_ = caller.record();
    return true;
}

std::vector<uint8_t> SipLine::take_caller_id() {
    if (!pending_record_)
        return {0};
    std::vector<uint8_t> record = std::move(*pending_record_);
    pending_record_.reset();
    return record;
}

void SipLine::start_media() {
    media_.start(offered_, call_);
}

uint32_t SipLine::end_call() {
    const uint32_t call = call_;
    call_ = 0;
    media_.stop();
    pending_record_.reset();
    dialler_.clear();
    return call;
}

void SipLine::hang_up_now() {
    line_.set_hook(false);
    if (const uint32_t call = end_call(); call != 0)
        events_.hung_up(index_, call);
}

void SipLine::far_end_cleared(uint32_t call) {
    if (call != call_ || call == 0)
        return;
    end_call();
    if (flash_.open()) { // the port was on its way on-hook anyway
        flash_.cancel();
        line_.set_hook(false);
        return;
    }
    const bool connected = line_.state() == sim::LineState::Connected;
    line_.hang_up();
    cleared_ = connected; // ringing: the line is idle again
}

void SipLine::press(uint32_t call, char key) {
    if (call == call_ && call != 0 && line_.state() == sim::LineState::Connected)
        line_.send_dtmf(std::string(1, key), kPressTiming);
}

void SipLine::dial(std::string_view keys) {
    if (media_.setup() && media_.setup()->telephone_events) {
        for (char key : keys)
            if (key != ',')
                events_.send_key(index_, call_, key);
        return;
    }
    dialler_.put(keys, 80, 80, -10);
}

void SipLine::set_hook(bool off_hook) {
    if (off_hook) {
        if (flash_.off_hook() == FlashWindow::Result::Flash) {
            events_.flashed(index_, call_);
            return;
        }
        const bool ringing = line_.state() == sim::LineState::Ringing;
        line_.set_hook(true);
        if (ringing && line_.state() == sim::LineState::Connected) {
            pending_record_.reset();
            start_media(); // from the first frame: the 200 OK follows at once
            events_.answered(index_, call_);
        }
        return;
    }
    if (call_ != 0 && line_.state() == sim::LineState::Connected) {
        flash_.on_hook(); // a hang-up once it lasts longer than a flash
        return;
    }
    line_.set_hook(false);
    cleared_ = false;
}

void SipLine::engine_detached() {
    flash_.cancel();
    const bool ringing = line_.state() == sim::LineState::Ringing;
    if (ringing)
        line_.hang_up();
    line_.engine_detached();
    cleared_ = false;
    if (const uint32_t call = end_call(); call != 0) {
        if (ringing)
            events_.no_answer(index_, call);
        else
            events_.hung_up(index_, call);
    }
}

void SipLine::send_frame(const sim::Frame& frame) {
    sim::Frame out = frame;
    dialler_.mix(out);
    media_.send(out);
}

void SipLine::tick(const sim::Frame& from_port, sim::Frame& to_port) {
    media_.take_packets();
    if (flash_.tick() == FlashWindow::Result::HangUp)
        hang_up_now();
    const bool ringing = line_.state() == sim::LineState::Ringing;
    line_.tick(from_port, to_port);
    if (ringing && line_.state() == sim::LineState::Idle && call_ != 0) // the caller waited too long
        events_.no_answer(index_, end_call());
    if (!media_.setup() || line_.state() != sim::LineState::Connected || flash_.open())
        return;
    media_.play(to_port);
    send_frame(from_port);
}

std::string SipLine::describe() const {
    std::string out = "sip hook=";
    out += (status() & kStatusOffHook) ? "off" : "on";
    out += " line=" + std::string(sim::line_state_name(line_.state()));
    out += " call=" + std::to_string(call_);
    return out + media_.describe();
}

} // namespace sipcard
