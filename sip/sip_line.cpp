// SPDX-License-Identifier: Apache-2.0
// sip_line.cpp: a SIP call on an FXO port, stepped by the card clock.
#include "sip_line.h"

#include "card.h"

#include <utility>

namespace sipcard {

namespace {
// A key received as an event is played for this long (enough for any DTMF
// receiver, RFC 4733 events of a short press may end sooner).
constexpr sim::DtmfTiming kPressTiming{100, 60, -10};
constexpr uint8_t kStatusOffHook = 0x01;
constexpr uint8_t kStatusDialling = 0x10;
constexpr uint8_t kStatusFarEndCleared = 0x20;
constexpr uint8_t kStatusCallerIdReady = 0x40;
constexpr int kKeyFrames = 16;           // a key the card dials: 80 ms on, 80 ms off
constexpr int kPauseFrames = 100;        // a "," pause
constexpr int kTransferWaitFrames = 500; // the number must start within 5 s of the flash
} // namespace

SipLine::SipLine(int channel, size_t index, sim::EventSink& sink, LineEvents& events, uint8_t capabilities,
                 int flash_max_ms)
    : index_(index), events_(events), capabilities_(capabilities),
      line_(channel, sink, sim::network_of(*sim::find_country("USA"))), flash_(flash_max_ms) {
    call_out_.set_network(sim::network_of(*sim::find_country("USA")));
}

uint8_t SipLine::status() const {
    uint8_t s = line_.status() & static_cast<uint8_t>(~kStatusDialling);
    if (flash_.open())
        s &= static_cast<uint8_t>(~kStatusOffHook);
    if (dialler_.busy() || transfer_frames_ > 0)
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
    transfer_.reset();
    transfer_frames_ = 0;
    transfer_number_.reset();
    return call;
}

void SipLine::hang_up_now() {
    line_.set_hook(false);
    call_out_.reset();
    if (const uint32_t call = end_call(); call != 0)
        events_.hung_up(index_, call);
}

void SipLine::far_end_cleared(uint32_t call) {
    if (call != call_ || call == 0)
        return;
    const bool connected = talking();
    end_call();
    if (flash_.open()) { // the port was on its way on-hook anyway
        flash_.cancel();
        line_.set_hook(false);
        call_out_.reset();
        return;
    }
    cleared_ = connected; // ringing: the line is idle again
    if (call_out_.active())
        call_out_.far_end_cleared(); // its busy tone until the port goes on-hook
    else
        line_.hang_up();
}

std::optional<std::string> SipLine::take_dialled(uint32_t call) {
    if (call_ != 0 || call == 0 || call_out_.state() != OutboundState::Calling)
        return std::nullopt;
    call_ = call;
    return call_out_.number();
}

void SipLine::outbound_answer(uint32_t call, int code, const std::optional<MediaSetup>& media) {
    if (call != call_ || call == 0 || !call_out_.active())
        return;
    call_out_.answer(code);
    if (media && !media_.setup() && call_out_.hears_far_end()) {
        offered_ = *media;
        start_media();
    }
    if (call_out_.state() == OutboundState::Busy || call_out_.state() == OutboundState::Congestion)
        end_call(); // the INVITE failed: the call is over, its tone goes on
}

bool SipLine::talking() const {
    return line_.state() == sim::LineState::Connected || call_out_.connected();
}

void SipLine::press(uint32_t call, char key) {
    if (call == call_ && call != 0 && line_.state() == sim::LineState::Connected)
        line_.send_dtmf(std::string(1, key), kPressTiming);
}

std::optional<std::string> SipLine::take_transfer(uint32_t call) {
    if (call != call_ || call == 0)
        return std::nullopt;
    return std::exchange(transfer_number_, std::nullopt);
}

void SipLine::dial(std::string_view keys) {
    if (transfer_) { // the number to transfer the far end to: timed, not sent
        transfer_->add(keys);
        for (char key : keys)
            transfer_frames_ += key == ',' ? kPauseFrames : kKeyFrames;
        return;
    }
    if (call_ == 0 && line_.state() == sim::LineState::DialTone) { // the engine places a call
        call_out_.dial(keys);
        dialler_.put(keys, 80, 80, -10); // played into nothing: it times the dialling
        return;
    }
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
            transfer_.emplace(); // the keys that follow name the transfer target
            transfer_frames_ = 0;
            transfer_wait_frames_ = kTransferWaitFrames;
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
    if (call_ != 0 && talking()) {
        flash_.on_hook(); // a hang-up once it lasts longer than a flash
        return;
    }
    line_.set_hook(false);
    cleared_ = false;
    if (call_out_.active()) { // a call out given up before it was answered
        call_out_.reset();
        dialler_.clear();
        if (const uint32_t call = end_call(); call != 0)
            events_.hung_up(index_, call);
    }
}

void SipLine::engine_detached() {
    flash_.cancel();
    const bool ringing = line_.state() == sim::LineState::Ringing;
    if (ringing)
        line_.hang_up();
    line_.engine_detached();
    call_out_.reset();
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
    if (transfer_ && transfer_frames_ == 0 && --transfer_wait_frames_ <= 0)
        transfer_.reset(); // no number after the flash
    if (transfer_ && transfer_frames_ > 0 && --transfer_frames_ == 0) {
        if (transfer_->valid()) {
            transfer_number_ = transfer_->digits();
            events_.transfer(index_, call_);
        }
        transfer_.reset();
    }
    if (call_out_.active()) {
        call_out_.fill(to_port); // in place of the line's dial tone
        sim::Frame keys{};
        if (call_out_.state() == OutboundState::Dialling && !dialler_.mix(keys) &&
            !call_out_.dialled().empty())
            events_.dialled(index_);
    }
    if (!media_.setup() || !(talking() || call_out_.hears_far_end()) || flash_.open())
        return;
    media_.play(to_port);
    if (talking())
        send_frame(from_port);
}

std::string SipLine::describe() const {
    std::string out = "sip hook=";
    out += (status() & kStatusOffHook) ? "off" : "on";
    out += " line=" + std::string(sim::line_state_name(line_.state()));
    out += " call=" + std::to_string(call_);
    if (call_out_.active())
        out += " out=" + std::string(outbound_state_name(call_out_.state()));
    return out + media_.describe();
}

} // namespace sipcard
