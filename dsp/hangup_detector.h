// Hang-up detector of an FXO channel: recognises the disconnect signals of an
// analog line in the received audio. Tick thread only; no allocation.
#pragma once

#include <cstdint>
#include <span>

namespace lc::dsp {

class HangupDetector {
public:
    // Flag for lines whose exchange signals disconnect the SOUTHKOREA way.
    static constexpr unsigned kFlagSouthKorea = 128;

    // setting: detector setting (5 on every FXO channel); flags: kFlag* bits.
    HangupDetector(int setting, unsigned flags);

    void reset();

    // Received audio, 16-bit linear. True when the far end has hung up.
    bool process(std::span<const int16_t> frame);

private:
    int setting_;
    unsigned flags_;
};

} // namespace lc::dsp
