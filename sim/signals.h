// SPDX-License-Identifier: Apache-2.0
// signals.h: the line signals of the simulated network, made and decoded with
// spandsp (an implementation independent of the engine's own DSP): cadenced
// tones, DTMF sending and detection, caller-ID signals and their decoding.
//
// Every class here is a value owned by one port model; none is thread-safe on
// its own (the simulator's lock guards the models). Samples are 16-bit linear
// at 8 kHz.
#ifndef SIM_SIGNALS_H
#define SIM_SIGNALS_H

#include "tone_table.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct tone_gen_state_s;
struct dtmf_tx_state_s;
struct dtmf_rx_state_s;
struct adsi_rx_state_s;

namespace sim {

// A cadenced call-progress tone, repeated until the object is destroyed.
class ToneSource {
  public:
    explicit ToneSource(const ToneSpec& tone);
    ~ToneSource();
    ToneSource(const ToneSource&) = delete;
    ToneSource& operator=(const ToneSource&) = delete;
    // Writes the next out.size() samples of the tone.
    void fill(std::span<int16_t> out);

  private:
    tone_gen_state_s* gen_;
};

// DTMF keys sent one after another, with "," as a pause. Keys are
// "0"-"9", "*", "#", "A"-"D".
class DtmfSource {
  public:
    DtmfSource();
    ~DtmfSource();
    DtmfSource(const DtmfSource&) = delete;
    DtmfSource& operator=(const DtmfSource&) = delete;

    static constexpr int kPauseMs = 1000; // length of a "," pause

    // Queues keys to send with the given timing and level.
    void put(std::string_view keys, int on_ms, int off_ms, int level_dbm0);
    // Adds the next out.size() samples to out; false when nothing is left to send.
    bool mix(std::span<int16_t> out);
    bool busy() const { return !queue_.empty() || samples_left_ > 0; }
    // Keys (and pauses) queued and not yet started.
    size_t queued() const { return queue_.size(); }
    void clear();

  private:
    struct Key {
        char key;
        int on_ms, off_ms, level;
    };
    bool start_next();

    dtmf_tx_state_s* tx_;
    std::deque<Key> queue_; // keys not yet started, in order
    int samples_left_ = 0;  // samples of the current key (tone + gap) still to send
    bool pause_ = false;    // the current key is a pause
};

// DTMF detector; detected keys are collected until take() is called. Quiet
// audio cannot hold a key: after a few quiet frames (enough for the receiver
// to end a key) it is no longer fed until sound returns.
class DtmfDetector {
  public:
    DtmfDetector();
    ~DtmfDetector();
    DtmfDetector(const DtmfDetector&) = delete;
    DtmfDetector& operator=(const DtmfDetector&) = delete;
    void process(std::span<const int16_t> samples);
    // The keys detected since the last call.
    std::string take();

  private:
    static void on_digits(void* self, const char* digits, int len);
    dtmf_rx_state_s* rx_;
    std::string keys_;
    int quiet_fed_ = 0; // quiet frames fed since the last sound
};

// The kinds of caller ID a line sends with a ring.
enum class CallerIdKind { None, Fsk, V23, Dtmf, Jclip };

// What a caller-ID signal carries, as a display shows it.
struct CallerIdInfo {
    std::string number;
    std::string name;
    std::string time; // "MMDDhhmm"
};

// The complete caller-ID signal of a kind (Fsk: Bell 202 MDMF with the date and
// time; V23: ETSI V.23 MDMF; Dtmf: ETSI DTMF "A number C"; Jclip: the V.23
// message of the off-hook exchange). An empty number or name is sent as the
// "out of area" absence parameter where the format has one. Kind None gives no
// samples. The signal ends with 100 ms of silence.
std::vector<int16_t> make_callerid_signal(CallerIdKind kind, const CallerIdInfo& info);

// Makes printable what a caller-ID message carried: control bytes and
// characters outside printable ASCII become "?", at most max_len characters.
std::string printable(std::string_view raw, size_t max_len);

// The local time now as a caller-ID message carries it ("MMDDhhmm").
std::string callerid_time_now();

// On-hook caller-ID receiver of a telephone set with a display: Bell 202 MDMF
// (and SDMF). complete() is true once a message with a valid checksum came in.
// It also takes the MDMF message-waiting indication (visual indicator).
class CallerIdDecoder {
  public:
    CallerIdDecoder();
    ~CallerIdDecoder();
    CallerIdDecoder(const CallerIdDecoder&) = delete;
    CallerIdDecoder& operator=(const CallerIdDecoder&) = delete;
    void process(std::span<const int16_t> samples);
    bool complete() const { return complete_; }
    // The message received; clears complete().
    CallerIdInfo take();
    // A message-waiting indication received since the last call: true on,
    // false off; cleared by the call.
    std::optional<bool> take_message_waiting();
    void reset();

  private:
    static void on_message(void* self, const uint8_t* msg, int len);
    adsi_rx_state_s* rx_;
    bool complete_ = false;
    CallerIdInfo info_;
    std::optional<bool> waiting_;
};

} // namespace sim

#endif
