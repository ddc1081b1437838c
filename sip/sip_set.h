// SPDX-License-Identifier: Apache-2.0
// sip_set.h: the telephone set on an FXS port that a SIP phone stands for.
// Toward the engine it behaves as the simulator's set: it rings while the
// line feed (register 64) says ring, decodes the on-hook caller ID sent
// between the rings and the message-waiting indication (Bell 202 MDMF), and
// reads as lifted (status bit 0) while the phone's call is up. Toward the SIP
// side it tells when to call the phone: once the caller ID has arrived, or
// at the second ring burst when none came; and it carries the call's audio
// (media_path.h) and the phone's keys, played in-band toward the port.
//
// A line feed of kFeedOpen cuts the loop: a lifted set is hung up (as an
// analog set hears the loop drop) and its call ends.
//
// Threads: every method but the two rings runs with the card rack's lock held
// (audio pump, card server, SIP thread).
#ifndef SIP_SIP_SET_H
#define SIP_SIP_SET_H

#include "card_port.h"
#include "media_path.h"
#include "set_events.h"
#include "signals.h"

#include <optional>
#include <string>

namespace sipcard {

inline constexpr uint8_t kFeedOpen = 0; // register 64: no loop current

class SipSet final : public sim::CardPort {
  public:
    SipSet(size_t index, SetEvents& events);

    // CardPort (rack lock held).
    uint8_t status() const override { return lifted_ ? 0x01 : 0x00; }
    void tick(const sim::Frame& from_port, sim::Frame& to_port) override;
    void engine_detached() override;
    void set_network(const sim::Network&) override {}
    void dial(std::string_view) override {} // the engine does not dial toward a set
    void set_line_feed(uint8_t value) override;

    // SIP thread (rack lock held).
    bool ringing() const { return ringing_; }
    // The caller ID the engine sent with this ringing; empty fields when none.
    const sim::CallerIdInfo& caller() const { return caller_; }
    // The INVITE sent to the phone for this ringing is call `call`.
    void calling(uint32_t call) { call_ = call; }
    // The phone answered call `call`: the set is lifted. False when the set
    // no longer rings for it (the SIP side then ends the call).
    bool answered(uint32_t call, const MediaSetup& media);
    // The phone calls in (its user picks up to use the set): lifted at once
    // as call `call`. False when the set rings or is lifted already.
    bool picked_up(uint32_t call, const MediaSetup& media);
    // BYE from the phone, or its call failed: a lifted set hangs up.
    void hung_up(uint32_t call);
    // A key the phone sent as an event (RFC 4733), played in-band toward the port.
    void press(uint32_t call, char key);
    uint32_t call() const { return call_; }
    bool lifted() const { return lifted_; }
    bool message_waiting() const { return message_waiting_; }
    std::string describe() const;

    // Lock-free (media_path.h).
    SpscRing<MediaPacket, MediaPath::kRingSlots>& inbound() { return media_.inbound(); }
    SpscRing<MediaPacket, MediaPath::kRingSlots>& outbound() { return media_.outbound(); }

  private:
    void lift(uint32_t call, const MediaSetup& media);
    void put_down();
    void rung();

    size_t index_;
    SetEvents& events_;
    uint8_t feed_ = 1; // forward active
    bool ringing_ = false;
    int bursts_ = 0;      // ring bursts of this ringing
    int since_burst_ = 0; // frames since the line feed last said ring
    bool told_ = false;   // the SIP side was told of this ringing
    sim::CallerIdInfo caller_;
    sim::CallerIdDecoder decoder_;
    bool message_waiting_ = false;
    bool lifted_ = false;
    uint32_t call_ = 0; // the phone's call, 0: none
    MediaPath media_;
    sim::DtmfSource keys_; // the phone's keys toward the port
};

} // namespace sipcard

#endif
