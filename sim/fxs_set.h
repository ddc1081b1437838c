// SPDX-License-Identifier: Apache-2.0
// fxs_set.h: the telephone set on an FXS port: it is lifted, hung up and
// flashed from the control socket, rings while the card's line feed (register
// 64) says ring, and decodes the on-hook caller-ID message it receives between
// rings (Bell 202 MDMF), as a set with a display does.
//
// Status (driver command 33): bit 0 the set is lifted.
#ifndef SIM_FXS_SET_H
#define SIM_FXS_SET_H

#include "port_model.h"

#include <optional>

namespace sim {

// Values of line-feed register 64.
inline constexpr uint8_t kFeedForward = 1;  // forward active
inline constexpr uint8_t kFeedOnHookTx = 2; // on-hook transmission
inline constexpr uint8_t kFeedRing = 4;
inline constexpr uint8_t kLineFeedRegister = 64;

class FxsSet final : public PortModel {
  public:
    // Ringing has ended when no ring burst came for this long (longer than
    // any silent part of a cadence).
    static constexpr int kRingEndFrames = 650;

    FxsSet(int channel, EventSink& sink, const Network& network);

    bool is_fxo() const override { return false; }
    uint8_t status() const override { return lifted_ ? 0x01 : 0x00; }
    void tick(const Frame& from_port, Frame& to_port) override;
    void engine_detached() override;

    // A write of register 64.
    void set_line_feed(uint8_t value) override;
    // Control socket actions; an error reason, empty on success.
    std::string lift();
    std::string hang_up();
    std::string flash(int ms);
    bool ringing() const { return ringing_; }
    const std::optional<CallerIdInfo>& shown_callerid() const { return shown_; }
    bool message_waiting() const { return message_waiting_; }

  private:
    bool voice_path_open() const override { return lifted_; }
    bool hook_off() const override { return lifted_; }
    bool ringing_now() const override { return ringing_; }
    std::string line_text() const override;
    std::string callerid_text() const override;
    std::string extra_text() const override;

    bool lifted_ = false;
    int flash_frames_ = 0; // frames left of a flash in progress (the set is on-hook)
    uint8_t feed_ = kFeedForward;
    bool ringing_ = false;
    int since_burst_ = 0; // frames since the line feed last said ring
    CallerIdDecoder decoder_;
    std::optional<CallerIdInfo> shown_; // last caller ID on the display
    bool message_waiting_ = false;      // the display's message-waiting indicator
};

} // namespace sim

#endif
