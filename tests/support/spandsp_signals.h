// SPDX-License-Identifier: Apache-2.0
// Signals made by the reference library (spandsp) that the DSP tests and the
// benchmarks feed to the detectors: tones of its tone generator and caller-ID
// bursts of its ADSI transmitter, and a feeder that passes samples to a
// receiver frame by frame. Test and benchmark code only; any one thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" {
#include <spandsp.h>
}

namespace lc::test {

// A tone of spandsp's generator, 16-bit linear, 8 kHz.
struct ToneGenTone {
    int f1 = 0, level1 = 0; // Hz, dBm0
    int f2 = 0, level2 = 0; // Hz (negative: amplitude modulation by |f2|), dBm0 (or depth in %)
    int cadenceMs[4] = {};  // on, off, on, off; zero on and off: steady
    bool repeat = true;     // cadence repeats; otherwise the tone ends after it
};

// `samples` samples of the tone; zeros after a tone that ends.
inline std::vector<int16_t> toneGen(const ToneGenTone& tone, size_t samples) {
    tone_gen_descriptor_t* d = tone_gen_descriptor_init(
        nullptr, tone.f1, tone.level1, tone.f2, tone.level2, tone.cadenceMs[0], tone.cadenceMs[1],
        tone.cadenceMs[2], tone.cadenceMs[3], tone.repeat ? 1 : 0);
    tone_gen_state_t* g = tone_gen_init(nullptr, d);
    std::vector<int16_t> out(samples);
    size_t done = 0;
    while (done < out.size()) {
        const int n = tone_gen(g, out.data() + done, static_cast<int>(out.size() - done));
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    tone_gen_free(g);
    tone_gen_descriptor_free(d);
    return out;
}

// Every sample through a G.711 mu-law round trip, like a line.
inline std::vector<int16_t> viaUlaw(std::vector<int16_t> s) {
    for (auto& v : s)
        v = ulaw_to_linear(linear_to_ulaw(v));
    return s;
}

// The burst spandsp's ADSI transmitter of `standard` sends for a message
// (without checksum: the transmitter appends it), appended to out.
inline void appendAdsiBurst(std::vector<int16_t>& out, int standard, const uint8_t* msg, int len) {
    adsi_tx_state_t* tx = adsi_tx_init(nullptr, standard);
    // Queued before the first adsi_tx call, which starts the seizure.
    adsi_tx_put_message(tx, msg, len);
    int16_t buf[160];
    int n;
    while ((n = adsi_tx(tx, buf, 160)) == 160)
        out.insert(out.end(), buf, buf + n);
    out.insert(out.end(), buf, buf + n);
    adsi_tx_free(tx);
}

// Feeds s to rx.process in frames of frameLen samples (the last one may be
// shorter); returns in how many frames process returned true.
template <class Receiver>
int feedCounting(Receiver& rx, const std::vector<int16_t>& s, size_t frameLen = 80) {
    int completed = 0;
    for (size_t i = 0; i < s.size(); i += frameLen) {
        const size_t n = std::min(frameLen, s.size() - i);
        completed += rx.process(std::span<const int16_t>(s.data() + i, n)) ? 1 : 0;
    }
    return completed;
}

} // namespace lc::test
