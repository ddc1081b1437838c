// SPDX-License-Identifier: Apache-2.0
// FSK caller-ID receiver: sliding correlators (about one bit long) on the
// mark and space tones, an asynchronous character receiver timed from each start-bit edge,
// and the SDMF / MDMF / ETSI message decoder.
#include "fsk_callerid_receiver.h"

#include <algorithm>
#include <cstring>

#include "goertzel.h"

namespace lc::dsp {

namespace {

constexpr double kSampleRate = 8000.0;
constexpr double kBitSamples = kSampleRate / 1200.0; // 6.667 samples per bit
constexpr int kMixerPeriod = 80;                     // every tone here repeats after 80 samples
constexpr int kMinLeadingMarks = 10;                 // mark bits before a message type byte
constexpr int kMaxIdleInMessage = 40;                // idle bit times allowed between characters

struct MixerTable {
    std::array<float, kMixerPeriod> cos{};
    std::array<float, kMixerPeriod> sin{};
};

constexpr MixerTable MakeMixer(double hz) {
    MixerTable t{};
    for (int n = 0; n < kMixerPeriod; ++n) {
        const double a = 2.0 * kPi * hz * n / kSampleRate;
        t.cos[n] = static_cast<float>(ConstCos(a));
        t.sin[n] = static_cast<float>(ConstSin(a));
    }
    return t;
}

constexpr MixerTable kBell202Mark = MakeMixer(1200.0);
constexpr MixerTable kBell202Space = MakeMixer(2200.0);
constexpr MixerTable kV23Mark = MakeMixer(1300.0);
constexpr MixerTable kV23Space = MakeMixer(2100.0);

// Correlator output |sum|^2 of a sine of mean square P over a window of L
// samples is about 2 P (L/2)^2; below that for -48 dBm0 there is no carrier.
constexpr double kZeroDbm0Power = 32767.0 * 32767.0 * 0.2421;
constexpr float CarrierThreshold(int window) {
    return static_cast<float>(2.0 * kZeroDbm0Power * 1.585e-5 * (window / 2.0) * (window / 2.0));
}

// Middle of character bit k (0 = start, 9 = stop) in samples after the
// decision crossed zero at the start edge: the correlator window is centred
// on the bit then.
constexpr double BitTarget(int k) {
    return (k + 0.5) * kBitSamples;
}

void CopyText(char (&dst)[64], const uint8_t* src, int len) {
    const int n = std::min(len, 63);
    std::memcpy(dst, src, static_cast<std::size_t>(n));
    dst[n] = '\0';
}

} // namespace

FskCallerIdReceiver::FskCallerIdReceiver(FskModem modem)
    : mark_(modem == FskModem::V23 ? &kV23Mark.cos : &kBell202Mark.cos),
      markQ_(modem == FskModem::V23 ? &kV23Mark.sin : &kBell202Mark.sin),
      space_(modem == FskModem::V23 ? &kV23Space.cos : &kBell202Space.cos),
      spaceQ_(modem == FskModem::V23 ? &kV23Space.sin : &kBell202Space.sin),
      window_(modem == FskModem::V23 ? 10 : 8), carrierThreshold_(CarrierThreshold(window_)) {
    reset();
}

void FskCallerIdReceiver::reset() {
    phase_ = 0;
    markRe_.fill(0.0f);
    markIm_.fill(0.0f);
    spaceRe_.fill(0.0f);
    spaceIm_.fill(0.0f);
    ringPos_ = 0;
    lastDecision_ = 1.0f;
    uart_ = Uart::Idle;
    sinceEdge_ = 0.0;
    bitIndex_ = 0;
    shift_ = 0;
    startMarks_ = 0;
    markBits_ = 0;
    idleClock_ = kBitSamples;
    inMessage_ = false;
    idleInMessage_ = 0;
    count_ = 0;
    completed_ = false;
}

bool FskCallerIdReceiver::process(std::span<const int16_t> frame) {
    completed_ = false;
    for (int16_t s : frame)
        processSample(static_cast<float>(s));
    return completed_;
}

void FskCallerIdReceiver::processSample(float x) {
    markRe_[ringPos_] = x * (*mark_)[phase_];
    markIm_[ringPos_] = x * (*markQ_)[phase_];
    spaceRe_[ringPos_] = x * (*space_)[phase_];
    spaceIm_[ringPos_] = x * (*spaceQ_)[phase_];
    ringPos_ = (ringPos_ + 1) % window_;
    phase_ = (phase_ + 1) % kMixerPeriod;

    float mr = 0, mi = 0, sr = 0, si = 0;
    for (int i = 0; i < window_; ++i) {
        mr += markRe_[i];
        mi += markIm_[i];
        sr += spaceRe_[i];
        si += spaceIm_[i];
    }
    const float m = mr * mr + mi * mi;
    const float s = sr * sr + si * si;
    const bool carrier = m + s >= carrierThreshold_;
    // Soft decision in [-1, 1]: positive for mark, negative for space.
    const float d = carrier ? (m - s) / (m + s) : 1.0f;

    if (uart_ == Uart::Idle) {
        idleClock_ -= 1.0;
        if (idleClock_ <= 0.0) {
            idleClock_ += kBitSamples;
            markBits_ = carrier ? markBits_ + 1 : 0;
            if (inMessage_ && ++idleInMessage_ > kMaxIdleInMessage)
                inMessage_ = false;
        }
        if (lastDecision_ >= 0.0f && d < 0.0f) {
            // Start edge: where the decision crossed zero, between the samples.
            const float frac = lastDecision_ / (lastDecision_ - d);
            sinceEdge_ = 1.0 - frac;
            uart_ = Uart::Receiving;
            bitIndex_ = 0;
            shift_ = 0;
            startMarks_ = markBits_;
        }
    } else {
        sinceEdge_ += 1.0;
    }

    if (uart_ == Uart::Receiving && sinceEdge_ >= BitTarget(bitIndex_)) {
        // Value at the bit middle, interpolated between this and the last sample.
        const double w = BitTarget(bitIndex_) - (sinceEdge_ - 1.0);
        const float v = lastDecision_ + (d - lastDecision_) * static_cast<float>(w);
        onBit(v);
    }
    lastDecision_ = d;
}

void FskCallerIdReceiver::onBit(float v) {
    const bool mark = v >= 0.0f;
    if (bitIndex_ == 0) {
        if (mark) {
            uart_ = Uart::Idle; // noise, not a start bit
            return;
        }
    } else if (bitIndex_ <= 8) {
        if (mark)
            shift_ |= static_cast<uint16_t>(1u << (bitIndex_ - 1));
    } else {
        uart_ = Uart::Idle;
        idleClock_ = kBitSamples;
        onCharacter(static_cast<uint8_t>(shift_), mark);
        markBits_ = mark ? 1 : 0;
        return;
    }
    ++bitIndex_;
}

void FskCallerIdReceiver::onCharacter(uint8_t byte, bool framingOk) {
    if (!inMessage_) {
        if (framingOk && startMarks_ >= kMinLeadingMarks && (byte == 0x04 || byte == 0x80)) {
            inMessage_ = true;
            idleInMessage_ = 0;
            count_ = 0;
            bytes_[count_++] = byte;
        }
        return;
    }
    if (!framingOk) {
        inMessage_ = false;
        return;
    }
    idleInMessage_ = 0;
    bytes_[count_++] = byte;
    if (count_ >= 2 && count_ == bytes_[1] + 3) {
        inMessage_ = false;
        if (decodeMessage())
            completed_ = true;
    }
}

bool FskCallerIdReceiver::decodeMessage() {
    unsigned sum = 0;
    for (int i = 0; i < count_; ++i)
        sum += bytes_[i];
    if ((sum & 0xFF) != 0)
        return false;

    const uint8_t* body = &bytes_[2];
    const int len = bytes_[1];
    CallerIdMessage out{};
    if (bytes_[0] == 0x04) {
        if (len < 8)
            return false;
        const int numberLen = len - 8;
        const bool absent = numberLen == 1 && (body[8] == 'O' || body[8] == 'P');
        if (!absent)
            CopyText(out.number, body + 8, numberLen);
    } else {
        int pos = 0;
        while (pos < len) {
            if (pos + 2 > len)
                return false;
            const uint8_t type = body[pos];
            const int plen = body[pos + 1];
            if (pos + 2 + plen > len)
                return false;
            if (type == 0x02)
                CopyText(out.number, body + pos + 2, plen);
            if (type == 0x04)
                out.number[0] = '\0';
            if (type == 0x07)
                CopyText(out.name, body + pos + 2, plen);
            if (type == 0x08)
                out.name[0] = '\0';
            pos += 2 + plen;
        }
    }
    message_ = out;
    return true;
}

} // namespace lc::dsp
