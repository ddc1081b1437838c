// SPDX-License-Identifier: Apache-2.0
// Tone zones from the national tone plans published with ITU-T E.180.
// Where a plan allows a range, the middle of the range is taken; where it
// gives a congestion tone equal to its busy tone, both rows say the same.
#include "tone_zones.h"

namespace lc::dsp {
namespace {

// Builders that keep the table below readable.
constexpr ToneDef steady(uint16_t f1, uint16_t f2 = 0, int8_t level = -13) {
    // Zero steps mark the tone as continuous, so the cadence array stays all zero.
    return ToneDef{f1, f2, false, level, 0, {}};
}
// With the modulated flag set, the second number is a modulation rate and not a second tone: (425,
// 25) is 425 Hz varied at 25 Hz.
constexpr ToneDef modulatedSteady(uint16_t f1, uint16_t am, int8_t level = -13) {
    return ToneDef{f1, am, true, level, 0, {}};
}
// Two steps are one on/off pair; the four zeros after it lie beyond `steps`. Pass f2 as 0 for a
// single frequency, since the durations follow it by position.
constexpr ToneDef cadence2(uint16_t f1, uint16_t f2, uint16_t on, uint16_t off, int8_t level = -13) {
    return ToneDef{f1, f2, false, level, 2, {on, off, 0, 0, 0, 0}};
}
// The level is fixed at -13 here, unlike in the other two-step builder.
constexpr ToneDef modulatedCadence2(uint16_t f1, uint16_t am, uint16_t on, uint16_t off) {
    return ToneDef{f1, am, true, -13, 2, {on, off, 0, 0, 0, 0}};
}
// `modulated` decides how f2 is read: (400, 450) without it is a pair of frequencies, (400, 17)
// with it is 400 Hz modulated at 17 Hz. To give a level, the flag must be given too.
constexpr ToneDef cadence4(uint16_t f1, uint16_t f2, uint16_t on1, uint16_t off1, uint16_t on2, uint16_t off2,
                           bool modulated = false, int8_t level = -13) {
    return ToneDef{f1, f2, modulated, level, 4, {on1, off1, on2, off2, 0, 0}};
}
// Fills all six cadence elements, the most a ToneDef holds. Spain's congestion tone uses it: three
// 200 ms bursts, the last followed by a 600 ms pause, 1600 ms per cycle.
constexpr ToneDef cadence6(uint16_t f1, uint16_t on1, uint16_t off1, uint16_t on2, uint16_t off2,
                           uint16_t on3, uint16_t off3) {
    return ToneDef{f1, 0, false, -13, 6, {on1, off1, on2, off2, on3, off3}};
}

// European 425 Hz plan with 1 s / 4 s ringback.
constexpr ToneZone europe425(std::string_view code, std::string_view name, uint16_t busyOn,
                             uint16_t congestionOn) {
    // Busy and congestion differ in pace alone, each with equal on and off times: (500, 200) gives
    // busy 500/500 ms and congestion 200/200 ms.
    return ToneZone{code,
                    name,
                    steady(425),
                    cadence2(425, 0, 1000, 4000),
                    cadence2(425, 0, busyOn, busyOn),
                    cadence2(425, 0, congestionOn, congestionOn)};
}

// North American precise tones (dial, audible ringing, line busy, reorder).
constexpr ToneZone northAmerica(std::string_view code, std::string_view name, uint16_t ringOn,
                                uint16_t ringOff) {
    // Just the ringback cadence varies between these zones. Levels are per component and drop from
    // -13 for dial to -19 for ringback and -24 for busy and congestion, which share 480 + 620 Hz
    // and differ in pace.
    return ToneZone{code,
                    name,
                    steady(350, 440, -13),
                    cadence2(440, 480, ringOn, ringOff, -19),
                    cadence2(480, 620, 500, 500, -24),
                    cadence2(480, 620, 250, 250, -24)};
}

} // namespace

// The header's extern declaration gives this constant external linkage; without it a constexpr
// object would be local to this file. Positions matter: findToneZone returns them and
// kDefaultToneZone is 7, so a row inserted or moved before CN changes the default zone. The array
// size is fixed by kToneZoneCount, and a missing row would compile as an empty zone, so change
// both together. Each row lists dial, ringback, busy, congestion in that order.
constexpr std::array<ToneZone, kToneZoneCount> kToneZones{{
    {"AT", "AUSTRIA", steady(420), cadence2(420, 0, 1000, 5000), cadence2(420, 0, 400, 400),
     cadence2(420, 0, 200, 200)},
    {"AU", "AUSTRALIA", modulatedSteady(425, 25), cadence4(400, 17, 400, 200, 400, 2000, true),
     cadence2(425, 0, 375, 375), cadence2(425, 0, 375, 375)},
    {"BR", "BRAZIL", steady(425), cadence2(425, 0, 1000, 4000), cadence2(425, 0, 250, 250),
     cadence4(425, 0, 750, 250, 250, 250)},
    {"BE", "BELGIUM", steady(425), cadence2(425, 0, 1000, 3000), cadence2(425, 0, 500, 500),
     cadence2(425, 0, 167, 167)},
    northAmerica("CA", "CANADA", 2000, 4000),
    europe425("CH", "SWITZERLAND", 500, 200),
    {"CL", "CHILE", steady(400), cadence2(400, 0, 1000, 3000), cadence2(400, 0, 500, 500),
     cadence2(400, 0, 200, 200)},
    {"CN", "CHINA", steady(450), cadence2(450, 0, 1000, 4000), cadence2(450, 0, 350, 350),
     cadence2(450, 0, 700, 700)},
    {"CZ", "CZECH", cadence4(425, 0, 330, 330, 660, 660), cadence2(425, 0, 1000, 4000),
     cadence2(425, 0, 330, 330), cadence2(425, 0, 165, 165)},
    europe425("DE", "GERMANY", 480, 240),
    europe425("DK", "DENMARK", 250, 250),
    europe425("EE", "Estonia", 300, 200),
    {"ES", "SPAIN", steady(425), cadence2(425, 0, 1500, 3000), cadence2(425, 0, 200, 200),
     cadence6(425, 200, 200, 200, 200, 200, 600)},
    europe425("FI", "FINLAND", 300, 200),
    {"FR", "FRANCE", steady(440), cadence2(440, 0, 1500, 3500), cadence2(440, 0, 500, 500),
     cadence2(440, 0, 250, 250)},
    {"GR", "GREECE", cadence4(425, 0, 200, 300, 700, 800), cadence2(425, 0, 1000, 4000),
     cadence2(425, 0, 300, 300), cadence2(425, 0, 200, 200)},
    {"HU", "HUNGARY", steady(425), cadence2(425, 0, 1250, 3750), cadence2(425, 0, 300, 300),
     cadence2(425, 0, 300, 300)},
    {"IT", "ITALY", cadence4(425, 0, 200, 200, 600, 1000), cadence2(425, 0, 1000, 4000),
     cadence2(425, 0, 500, 500), cadence2(425, 0, 200, 200)},
    {"JP", "JAPAN", steady(400), modulatedCadence2(400, 16, 1000, 2000), cadence2(400, 0, 500, 500),
     cadence2(400, 0, 500, 500)},
    {"KR", "SOUTHKOREA", steady(350, 440), cadence2(440, 480, 1000, 2000), cadence2(480, 620, 500, 500),
     cadence2(480, 620, 300, 200)},
    europe425("LT", "Lithuania", 350, 200),
    europe425("MX", "MEXICO", 250, 250),
    europe425("NO", "NORWAY", 500, 200),
    {"NZ", "NEWZEALAND", steady(400), cadence4(400, 450, 400, 200, 400, 2000), cadence2(400, 0, 500, 500),
     cadence2(400, 0, 250, 250)},
    europe425("PL", "POLAND", 500, 500),
    {"PT", "PORTUGAL", steady(425), cadence2(425, 0, 1000, 5000), cadence2(425, 0, 500, 500),
     cadence2(425, 0, 200, 200)},
    {"RU", "RUSSIA", steady(425), cadence2(425, 0, 800, 3200), cadence2(425, 0, 400, 400),
     cadence2(425, 0, 200, 200)},
    {"SE", "SWEDEN", steady(425), cadence2(425, 0, 1000, 5000), cadence2(425, 0, 250, 250),
     cadence2(425, 0, 250, 750)},
    {"SG", "SINGAPORE", steady(425), cadence4(425, 24, 400, 200, 400, 2000, true), cadence2(425, 0, 750, 750),
     cadence2(425, 0, 250, 250)},
    {"GB", "UK", steady(350, 440), cadence4(400, 450, 400, 200, 400, 2000), cadence2(400, 0, 375, 375),
     cadence4(400, 0, 400, 350, 225, 525)},
    northAmerica("US", "USA", 2000, 4000),
    northAmerica("TW", "TAIWAN", 1000, 2000),
    {"ZA", "SOUTHAFRICA", modulatedSteady(400, 33), cadence4(400, 33, 400, 200, 400, 2000, true),
     cadence2(400, 0, 500, 500), cadence2(400, 0, 250, 250)},
}};

// A linear search over the names, not the two-letter codes: "uk" gives 29, while "GB" matches no
// name and gives the default 7. An unknown name therefore cannot be told from CHINA by the result.
int findToneZone(std::string_view countryName) {
    // Folds ASCII letters only, independent of the locale; other characters must match exactly.
    auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    for (int i = 0; i < kToneZoneCount; ++i) {
        const std::string_view name = kToneZones[i].name;
        // Equal lengths let the loop below index both views with one k, and keep a prefix from
        // matching. An empty name is passed over in each row, as no zone name is empty.
        if (name.size() != countryName.size())
            continue;
        bool same = true;
        // Both sides are folded because the table holds mixed-case names such as Estonia; the loop
        // ends at the first difference.
        for (size_t k = 0; k < name.size() && same; ++k)
            same = upper(name[k]) == upper(countryName[k]);
        if (same)
            return i;
    }
    return kDefaultToneZone;
}

} // namespace lc::dsp
