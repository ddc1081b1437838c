// SPDX-License-Identifier: Apache-2.0
// Call-progress tone zones: the national tone plans of ITU-T E.180 and its
// supplement (frequencies, levels and cadences of dial, ringback, busy and
// congestion tones) as constant data. Read-only; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace lc::dsp {

// One tone of a zone.
struct ToneDef {
    uint16_t f1;                       // Hz
    uint16_t f2;                       // Hz; 0 none; a second frequency, or the AM rate when modulated
    bool modulated;                    // f1 amplitude-modulated at f2 Hz (E.180 "f1 x f2")
    int8_t levelDbm0;                  // level of each component, dBm0
    uint8_t steps;                     // cadence elements used; 0 = continuous
    std::array<uint16_t, 6> cadenceMs; // on, off, on, off, ... ms
};

struct ToneZone {
    std::string_view code; // two-letter country code
    std::string_view name; // upper-case country name (Estonia, Lithuania as written)
    ToneDef dial;
    ToneDef ringback;
    ToneDef busy;
    ToneDef congestion;
};

inline constexpr int kToneZoneCount = 33;
inline constexpr int kDefaultToneZone = 7; // CHINA

// The zones in their fixed order; index 7 is CHINA.
extern const std::array<ToneZone, kToneZoneCount> kToneZones;

// Index of the zone whose name equals countryName without regard to case;
// kDefaultToneZone when none does.
int findToneZone(std::string_view countryName);

} // namespace lc::dsp
