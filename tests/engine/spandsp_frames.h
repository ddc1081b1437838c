// SPDX-License-Identifier: Apache-2.0
// Line signals made and decoded by the reference library (spandsp), so the
// engine's tick is checked against an independent implementation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lc::test {

using Samples = std::vector<int16_t>;
using Frames = std::vector<std::vector<uint8_t>>; // 80 mu-law bytes each

// DTMF keys, 50 ms tone and 50 ms pause each, at -10 dBm0.
Samples DtmfKeys(const std::string& keys);
// An on-hook caller-ID burst with number and name: standard ADSI_STANDARD_CLASS
// (Bell 202 MDMF), ADSI_STANDARD_CLIP (V.23 ETSI) or ADSI_STANDARD_JCLIP.
Samples CallerIdBurst(int standard, const std::string& number, const std::string& name);
Samples Silence(std::size_t samples);
// A cadenced two-frequency tone (Hz, dBm0 per component, ms on / off) lasting ms.
Samples CadencedTone(int f1, int f2, int level, int onMs, int offMs, int ms);

// mu-law frames (spandsp's G.711), the last one padded with silence.
Frames ToFrames(const Samples& samples);
Samples FromFrames(const Frames& frames);

struct DecodedCallerId {
    int messages = 0;
    std::string number, name, time;
};
// Bell 202 MDMF caller ID decoded by spandsp's ADSI receiver (Bellcore standard).
DecodedCallerId DecodeClass(const Samples& samples);

} // namespace lc::test
