// SPDX-License-Identifier: Apache-2.0
// On-hook FSK caller-ID receiver: 1200 bit/s FSK with asynchronous
// characters (start bit, 8 data bits LSB first, stop bit), either Bell 202
// (mark 1200 Hz, space 2200 Hz) or ITU-T V.23 (mark 1300 Hz, space 2100 Hz).
//
// Messages: Bellcore GR-30 SDMF (type 0x04: 8 date/time characters, then the
// number) and MDMF (type 0x80, parameters type/length/value), and the ETSI
// EN 300 659 call-setup message (type 0x80) with the same parameter codes:
// 0x01 date and time, 0x02 calling number, 0x04 reason for absent number,
// 0x07 calling name, 0x08 reason for absent name; other parameters are
// skipped. Every message ends with a checksum byte that makes the sum of all
// its bytes 0 modulo 256. A message whose checksum fails, whose parameters
// run past its length, or whose characters arrive with framing errors is
// dropped. An absent number or name (parameters 0x04 / 0x08, or the SDMF
// "O" / "P" marks) is reported as an empty text. Texts are copied as
// received, cut to 63 characters and NUL-terminated.
//
// A value type: one per FXO channel, called from the engine tick only. No
// allocation, no lock, no I/O in process().
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace lc::dsp {

enum class FskModem { Bell202, V23 };

struct CallerIdMessage {
    char number[64]; // NUL-terminated, at most 63 characters
    char name[64];   // NUL-terminated, at most 63 characters
};

class FskCallerIdReceiver {
  public:
    explicit FskCallerIdReceiver(FskModem modem);

    // Drops any character or message in progress; the last message is kept.
    void reset();

    // Feeds 16-bit linear samples at 8000 samples/s (80 per frame in the
    // engine; any length works). Returns true when a valid caller-ID message
    // was completed within these samples; message() then holds it until the
    // next call that returns true.
    bool process(std::span<const int16_t> frame);

    const CallerIdMessage& message() const { return message_; }

  private:
    static constexpr int kMaxWindow = 10; // longest correlation window, samples

    void processSample(float x);
    void onBit(float decision);
    void onCharacter(uint8_t byte, bool framingOk);
    bool decodeMessage();

    enum class Uart { Idle, Receiving };

    // Mixer tables (constant, shared): cos and sin of 2 pi f n / 8000, n < 80.
    const std::array<float, 80>* mark_;
    const std::array<float, 80>* markQ_;
    const std::array<float, 80>* space_;
    const std::array<float, 80>* spaceQ_;
    int phase_ = 0;
    // Correlation window: the reciprocal of the tone shift (8 samples, 1 ms,
    // for Bell 202's 1000 Hz; 10 samples, 1.25 ms, for V.23's 800 Hz), so that
    // each correlator ignores the other tone.
    int window_;
    float carrierThreshold_; // correlator output of a -48 dBm0 tone
    std::array<float, kMaxWindow> markRe_{}, markIm_{}, spaceRe_{}, spaceIm_{};
    int ringPos_ = 0;
    float lastDecision_ = 1.0f;

    // Character receiver: times in samples since the detected start edge.
    Uart uart_ = Uart::Idle;
    double sinceEdge_ = 0.0;
    int bitIndex_ = 0;
    uint16_t shift_ = 0;
    int startMarks_ = 0;     // markBits_ when the current character began
    int markBits_ = 0;       // mark bit times seen while idle
    double idleClock_ = 0.0; // samples to the next idle bit time

    // Message assembly.
    bool inMessage_ = false;
    int idleInMessage_ = 0; // idle bit times since the last character
    std::array<uint8_t, 260> bytes_{};
    int count_ = 0;
    bool completed_ = false; // a valid message ended in this process() call

    CallerIdMessage message_{};
};

} // namespace lc::dsp
