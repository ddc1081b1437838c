// SPDX-License-Identifier: Apache-2.0
// sip_line.h: the line behind an FXO port that a SIP call feeds. It is the
// simulator's telephone line (ring cadence, FSK caller ID, busy tone after
// the far end cleared) with the call's audio (media_path.h) in place of a
// simulated voice.
//
// The engine may also place a call: it seizes the idle line and dials the
// number; the SIP side then calls it through the trunk (outbound_call.h).
// A flash on a connected call followed by a number asks for a blind
// transfer of the far end to that number (LineEvents::transfer): those keys
// are timed as dialling but not sent to the far end.
//
// A card with early caller ID hands the caller over in a record (driver
// command 20, status bit 6) instead of FSK; a card that reports the far end
// cleared sets status bit 5 from the BYE until the port goes on-hook.
//
// Threads: every method but the two rings runs with the card rack's lock held
// (audio pump, card server, SIP thread). inbound() is pushed by the SIP thread
// and drained by the pump; outbound() the other way round: no lock on them.
#ifndef SIP_SIP_LINE_H
#define SIP_SIP_LINE_H

#include "caller_identity.h"
#include "flash_window.h"
#include "fxo_line.h"
#include "line_events.h"
#include "media_path.h"
#include "outbound_call.h"

#include <optional>

namespace sipcard {

class SipLine final : public sim::CardPort {
  public:
    // index: the line's 0-based number among all SIP lines; capabilities:
    // the card's capability byte (sim::kCap...).
    SipLine(int channel, size_t index, sim::EventSink& sink, LineEvents& events, uint8_t capabilities,
            int flash_max_ms);

    // CardPort (rack lock held).
    uint8_t status() const override;
    void tick(const sim::Frame& from_port, sim::Frame& to_port) override;
    void engine_detached() override;
    void set_network(const sim::Network& network) override {
        line_.set_network(network);
        call_out_.set_network(network);
    }
    void dial(std::string_view keys) override;
    void set_hook(bool off_hook) override;
    std::vector<uint8_t> take_caller_id() override;

    // SIP thread (rack lock held).
    bool free() const; // no call, port on-hook
    // A new call rings the line; false when it is not free. Its media run
    // from the frame the port goes off-hook: what the port sends before the
    // SIP thread has sent the 200 OK waits in outbound().
    bool ring(uint32_t call, const CallerId& caller, const std::string& time_mmddhhmm,
              const MediaSetup& media);
    // BYE, CANCEL or RTP time-out: the far end is gone.
    void far_end_cleared(uint32_t call);
    // A key the far end sent as an event (RFC 4733, SIP INFO), played in-band.
    void press(uint32_t call, char key);
    // The engine's call out, once its keys are played (LineEvents::dialled):
    // the number, now the call `call`; nullopt when there is none waiting.
    std::optional<std::string> take_dialled(uint32_t call);
    // The trunk's answer to the call out (0: it could not be sent); media
    // with an answer that carries SDP (183, 200). A final refusal ends the
    // call; its tone stays until the port goes on-hook.
    void outbound_answer(uint32_t call, int code, const std::optional<MediaSetup>& media);
    // The number dialled after a flash (LineEvents::transfer); nullopt when
    // the call has none waiting.
    std::optional<std::string> take_transfer(uint32_t call);
    uint32_t call() const { return call_; }
    std::string describe() const;

    // Lock-free (see above).
    SpscRing<MediaPacket, MediaPath::kRingSlots>& inbound() { return media_.inbound(); }
    SpscRing<MediaPacket, MediaPath::kRingSlots>& outbound() { return media_.outbound(); }

  private:
    void start_media();
    uint32_t end_call(); // forgets the call; returns its number
    void hang_up_now();
    void send_frame(const sim::Frame& frame);
    bool talking() const; // connected to a far end, the call in or out

    size_t index_;
    LineEvents& events_;
    uint8_t capabilities_;
    sim::FxoLine line_;
    uint32_t call_ = 0; // 0: none
    std::optional<std::vector<uint8_t>> pending_record_;
    bool cleared_ = false;
    FlashWindow flash_;
    MediaSetup offered_;      // the call's negotiated media, from the ring on
    MediaPath media_;         // running while connected
    sim::DtmfSource dialler_; // in-band keys toward the network; times the dialling of a call out
    OutboundCall call_out_;
    // After a flash on a connected call: the transfer target being dialled,
    // the frames left of its keys (0: not dialling yet), and of the wait for them.
    std::optional<DialledNumber> transfer_;
    int transfer_frames_ = 0;
    int transfer_wait_frames_ = 0;
    std::optional<std::string> transfer_number_; // dialled, for the SIP thread
};

} // namespace sipcard

#endif
