// SPDX-License-Identifier: Apache-2.0
// fxo_line.h: the telephone line behind an FXO port, as the exchange and a far
// end behave: it rings with the country's cadence and caller ID, connects when
// the port goes off-hook, carries the far end's voice and keys, plays dial and
// ring-back tone for the port's own calls, and the busy tone after the far end
// hangs up until the port goes on-hook.
//
// Status (driver command 17): bit 0 the port is off-hook (driver commands
// 18/19), bit 2 ringing (set at the first ring burst, held through the silent
// parts of the cadence, cleared when the ringing ends), bit 4 the card dials.
#ifndef SIM_FXO_LINE_H
#define SIM_FXO_LINE_H

#include "port_model.h"

#include <chrono>
#include <optional>

namespace sim {

enum class LineState { Idle, Ringing, Connected, Busy, DialTone, Outgoing, Ringback };
std::string_view line_state_name(LineState state);

class FxoLine final : public PortModel {
  public:
    // Rings at most this many cadence cycles before the caller gives up.
    static constexpr int kGiveUpCycles = 10;

    FxoLine(int channel, EventSink& sink, const Network& network);

    bool is_fxo() const override { return true; }
    uint8_t status() const override;
    void tick(const Frame& from_port, Frame& to_port) override;
    void engine_detached() override;
    std::string say(std::vector<int16_t> speech) override;
    std::string send_dtmf(std::string_view keys, const DtmfTiming& timing) override;

    // Driver commands 18 / 19.
    void set_hook(bool off_hook) override;
    // Control socket: an incoming call rings with that caller ID.
    std::string ring(CallerIdKind kind, const CallerIdInfo& info);
    // Control socket: the far end hangs up.
    std::string hang_up();
    LineState state() const { return state_; }

  private:
    // Steps of the off-hook caller-ID exchange (the first ring is the call
    // arrival signal; the port answers it, receives the message, hangs up).
    enum class Exchange { None, Arrival, Sending, AwaitOnHook, Gap };

    bool voice_path_open() const override;
    bool hook_off() const override { return off_hook_; }
    bool ringing_now() const override { return ringing_bit(); }
    std::string line_text() const override { return std::string(line_state_name(state_)); }
    bool ringing_bit() const;
    int cycle_frames() const; // length of one ring cadence cycle
    void end_ringing();
    void answer();
    void become(LineState state);

    LineState state_ = LineState::Idle;
    bool off_hook_ = false;
    int frame_ = 0;       // frames since the current state (or cadence) began
    int lead_frames_ = 0; // frames before the first burst (DTMF caller ID)
    std::vector<int16_t> cid_signal_;
    size_t cid_pos_ = 0;
    std::optional<int> cid_start_; // frame at which the caller-ID signal starts
    Exchange exchange_ = Exchange::None;
    int exchange_frame_ = 0;
    std::optional<ToneSource> tone_; // dial, ring-back or busy tone toward the port
    // When the port last went on-hook: an off-hook within kFlashWindow of it
    // is reported as a hook flash with its length.
    std::optional<std::chrono::steady_clock::time_point> on_hook_at_;
    static constexpr std::chrono::seconds kFlashWindow{2};
};

} // namespace sim

#endif
