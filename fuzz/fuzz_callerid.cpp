// SPDX-License-Identifier: Apache-2.0
// The caller-ID message parsers behind the FSK and JCLIP receivers. The
// input is message bytes, sent as a line would send them: channel seizure
// (alternating bits), marks, then each byte as an asynchronous character
// (start bit, 8 data bits LSB first, stop bit) at 1200 bit/s, in the tones
// of the modem chosen by the first byte: Bell 202, V.23, or raw samples
// (the input read as 16-bit audio).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fsk_callerid_receiver.h"
#include "jclip_receiver.h"

namespace {

// Phase-continuous FSK at 8000 samples/s.
class Modulator {
  public:
    Modulator(double markHz, double spaceHz) : mark_(markHz), space_(spaceHz) {}
    void bit(bool one) {
        // 1200 bit/s at 8000 samples/s: 6.67 samples per bit.
        next_ += 8000.0 / 1200.0;
        for (; done_ < next_; ++done_) {
            phase_ += 2 * M_PI * (one ? mark_ : space_) / 8000.0;
            samples.push_back(static_cast<int16_t>(8000 * std::sin(phase_)));
        }
    }
    void byte(uint8_t b) {
        bit(false);
        for (int i = 0; i < 8; ++i)
            bit((b >> i) & 1);
        bit(true);
    }
    std::vector<int16_t> samples;

  private:
    double mark_, space_, phase_ = 0, next_ = 0;
    double done_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 512)
        return 0;
    const uint8_t mode = data[0] % 3;
    std::vector<int16_t> samples;
    if (mode == 2) {
        for (size_t i = 1; i + 1 < size; i += 2)
            samples.push_back(static_cast<int16_t>(data[i] | (data[i + 1] << 8)));
    } else {
        Modulator m(mode == 0 ? 1200 : 1300, mode == 0 ? 2200 : 2100);
        for (int i = 0; i < 300; ++i)
            m.bit(i % 2 == 0); // channel seizure
        for (int i = 0; i < 180; ++i)
            m.bit(true); // marks
        for (size_t i = 1; i < size; ++i)
            m.byte(data[i]);
        for (int i = 0; i < 80; ++i)
            m.bit(true);
        samples = std::move(m.samples);
    }
    lc::dsp::FskCallerIdReceiver bell(lc::dsp::FskModem::Bell202);
    lc::dsp::FskCallerIdReceiver v23(lc::dsp::FskModem::V23);
    lc::dsp::JclipReceiver jclip;
    const std::span<const int16_t> all(samples);
    for (size_t at = 0; at < all.size(); at += 80) {
        const auto frame = all.subspan(at, std::min<size_t>(80, all.size() - at));
        for (auto* rx : {&bell, &v23})
            if (rx->process(frame) &&
                (strnlen(rx->message().number, 64) == 64 || strnlen(rx->message().name, 64) == 64))
                __builtin_trap(); // texts are NUL-terminated within their fields
        jclip.process(frame);
    }
    return 0;
}
