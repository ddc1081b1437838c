// SPDX-License-Identifier: Apache-2.0
// port_model.h: what is behind one port of the virtual card: a telephone line
// (FXO port) or a telephone set (FXS port). The card steps every model once
// per 10 ms frame; the control socket acts on them between frames.
//
// Threads: models are not thread-safe; the simulator's lock guards every call.
#ifndef SIM_PORT_MODEL_H
#define SIM_PORT_MODEL_H

#include "card_port.h"
#include "signals.h"
#include "wave_io.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Options of a DTMF key sequence sent by a far end or a set.
struct DtmfTiming {
    int on_ms = 80;
    int off_ms = 80;
    int level_dbm0 = -10;
};

class PortModel : public CardPort {
  public:
    PortModel(int channel, EventSink& sink, const Network& network);

    int channel() const { return channel_; }
    virtual bool is_fxo() const = 0;
    // Control socket `status`: the line after the channel number.
    std::string describe(bool lamp) const;
    void set_network(const Network& network) override { network_ = network; }
    void dial(std::string_view keys) override;
    bool dialling() const { return dialler_.busy(); }

    // Keys a far end or set may have queued and not yet sent: one command's
    // worth, about 10 s at the default timing. More is refused ("queue full").
    static constexpr size_t kMaxQueuedKeys = 64;

    // Control socket actions; each returns an error reason, empty on success.
    // The far end (FXO) or the set (FXS) speaks samples / sends DTMF keys.
    virtual std::string say(std::vector<int16_t> speech);
    virtual std::string send_dtmf(std::string_view keys, const DtmfTiming& timing);
    // Records what the port sends toward the far end or earpiece; an empty path stops.
    std::string listen(const std::string& path);

  protected:
    // Parts of describe().
    virtual bool hook_off() const = 0;
    virtual bool ringing_now() const = 0;
    virtual std::string line_text() const = 0;
    virtual std::string callerid_text() const { return "-"; }
    // Further " key=value" fields of the status line of this kind of port.
    virtual std::string extra_text() const { return {}; }
    // Whether the far end or set can currently speak to the port.
    virtual bool voice_path_open() const = 0;
    // Mixes the far end's or set's voice (speech and keys) into a frame.
    void mix_voice(Frame& to_port);
    // Handles what the far end or earpiece hears of the port: the port's audio
    // with the card's dialling mixed in. Called every frame; `audible` tells
    // whether the path is open (recording and key detection run only then).
    void hear(const Frame& from_port, bool audible);
    void stop_voice();
    void emit(std::string_view what) const;

    Network network_;

  private:
    int channel_; // 1-based channel number
    EventSink& sink_;
    DtmfSource dialler_;   // keys the card dials (driver command 6)
    std::string dialling_; // keys of the dialling in progress
    std::string last_dialled_;
    std::vector<int16_t> speech_; // what the far end or set says
    size_t speech_pos_ = 0;
    DtmfSource voice_keys_;   // keys the far end or set sends
    DtmfDetector heard_keys_; // keys heard in what the port sends
    std::unique_ptr<WaveRecorder> listener_;
};

// Quotes a token for the control socket's lines when it is empty or holds
// blanks, quotes or backslashes.
std::string quote_token(std::string_view token);

} // namespace sim

#endif
