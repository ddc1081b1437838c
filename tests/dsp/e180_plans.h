// SPDX-License-Identifier: Apache-2.0
// Tone plans of the 33 zones, typed for the tests from the national tone
// plans of ITU-T E.180 (independently of the library's table): dial,
// ringback, busy and congestion tone of each zone.
#pragma once

#include <array>
#include <string_view>

namespace e180 {

// A compile-time table holds four call-progress tones for each zone as plain aggregates, so the
// header needs no start-up code and can be included in several test files. Two small constexpr
// builders fill the tone records: one for continuous tones, one for tones with an on/off rhythm.
// The table rows call them in place, and a reader tells the two kinds apart by whether the cadence
// is all zeros. The sign of the second frequency likewise selects between a two-tone mix and
// modulation of the first.
struct Tone {
    int f1;                     // Hz
    // One field carries three cases: 440 adds a second tone, 0 leaves f1 alone, and -25 modulates
    // f1 at 25 Hz. Test the sign before using it as a frequency.
    int f2;                     // Hz; 0 none; negative: AM at -f2 Hz
    std::array<int, 6> cadence; // on, off, ... ms; all 0 = continuous
};

struct Plan {
    // The view doesn't own its text; the rows below point it at string literals, which live for
    // the whole program.
    std::string_view name;
    // All four have the same type and are filled by position, so swapping two in a row still
    // compiles.
    Tone dial, ringback, busy, congestion;
};

constexpr Tone cont(int f1, int f2 = 0) {
    // The empty braces zero all six cadence entries, which is the mark of a continuous tone.
    return {f1, f2, {}};
}
// f2 has no default, so single-frequency tones must pass 0: in cad(425, 330, 330, 660, 660) the
// first 330 would silently become f2.
constexpr Tone cad(int f1, int f2, int on, int off, int on2 = 0, int off2 = 0, int on3 = 0, int off3 = 0) {
    // Omitted pairs stay 0, so cad(425, 0, 330, 330, 660, 660) stores {330, 330, 660, 660, 0, 0},
    // a 1980 ms cycle.
    return {f1, f2, {on, off, on2, off2, on3, off3}};
}

// Surplus rows fail to compile, but a missing one leaves a zeroed plan with an empty name. Names
// are mixed case ("Estonia", "Lithuania"), which matters to an exact comparison.
inline constexpr std::array<Plan, 33> kPlans{{
    {"AUSTRIA", cont(420), cad(420, 0, 1000, 5000), cad(420, 0, 400, 400), cad(420, 0, 200, 200)},
    {"AUSTRALIA", cont(425, -25), cad(400, -17, 400, 200, 400, 2000), cad(425, 0, 375, 375),
     cad(425, 0, 375, 375)},
    {"BRAZIL", cont(425), cad(425, 0, 1000, 4000), cad(425, 0, 250, 250), cad(425, 0, 750, 250, 250, 250)},
    {"BELGIUM", cont(425), cad(425, 0, 1000, 3000), cad(425, 0, 500, 500), cad(425, 0, 167, 167)},
    {"CANADA", cont(350, 440), cad(440, 480, 2000, 4000), cad(480, 620, 500, 500), cad(480, 620, 250, 250)},
    {"SWITZERLAND", cont(425), cad(425, 0, 1000, 4000), cad(425, 0, 500, 500), cad(425, 0, 200, 200)},
    {"CHILE", cont(400), cad(400, 0, 1000, 3000), cad(400, 0, 500, 500), cad(400, 0, 200, 200)},
    {"CHINA", cont(450), cad(450, 0, 1000, 4000), cad(450, 0, 350, 350), cad(450, 0, 700, 700)},
    {"CZECH", cad(425, 0, 330, 330, 660, 660), cad(425, 0, 1000, 4000), cad(425, 0, 330, 330),
     cad(425, 0, 165, 165)},
    {"GERMANY", cont(425), cad(425, 0, 1000, 4000), cad(425, 0, 480, 480), cad(425, 0, 240, 240)},
    {"DENMARK", cont(425), cad(425, 0, 1000, 4000), cad(425, 0, 250, 250), cad(425, 0, 250, 250)},
    {"Estonia", cont(425), cad(425, 0, 1000, 4000), cad(425, 0, 300, 300), cad(425, 0, 200, 200)},
    {"SPAIN", cont(425), cad(425, 0, 1500, 3000), cad(425, 0, 200, 200),
     cad(425, 0, 200, 200, 200, 200, 200, 600)},
    {"FINLAND", cont(425), cad(425, 0, 1000, 4000), cad(425, 0, 300, 300), cad(425, 0, 200, 200)},
    {"FRANCE", cont(440), cad(440, 0, 1500, 3500), cad(440, 0, 500, 500), cad(440, 0, 250, 250)},
    {"GREECE", cad(425, 0, 200, 300, 700, 800), cad(425, 0, 1000, 4000), cad(425, 0, 300, 300),
     cad(425, 0, 200, 200)},
    {"HUNGARY", cont(425), cad(425, 0, 1250, 3750), cad(425, 0, 300, 300), cad(425, 0, 300, 300)},
    {"ITALY", cad(425, 0, 200, 200, 600, 1000), cad(425, 0, 1000, 4000), cad(425, 0, 500, 500),
     cad(425, 0, 200, 200)},
    {"JAPAN", cont(400), cad(400, -16, 1000, 2000), cad(400, 0, 500, 500), cad(400, 0, 500, 500)},
    {"SOUTHKOREA", cont(350, 440), cad(440, 480, 1000, 2000), cad(480, 620, 500, 500),
     cad(480, 620, 300, 200)},
    {"Lithuania", cont(425), cad(425, 0, 1000, 4000), cad(425, 0, 350, 350), cad(425, 0, 200, 200)},
    {"MEXICO", cont(425), cad(425, 0, 1000, 4000), cad(425, 0, 250, 250), cad(425, 0, 250, 250)},
    {"NORWAY", cont(425), cad(425, 0, 1000, 4000), cad(425, 0, 500, 500), cad(425, 0, 200, 200)},
    {"NEWZEALAND", cont(400), cad(400, 450, 400, 200, 400, 2000), cad(400, 0, 500, 500),
     cad(400, 0, 250, 250)},
    {"POLAND", cont(425), cad(425, 0, 1000, 4000), cad(425, 0, 500, 500), cad(425, 0, 500, 500)},
    {"PORTUGAL", cont(425), cad(425, 0, 1000, 5000), cad(425, 0, 500, 500), cad(425, 0, 200, 200)},
    {"RUSSIA", cont(425), cad(425, 0, 800, 3200), cad(425, 0, 400, 400), cad(425, 0, 200, 200)},
    {"SWEDEN", cont(425), cad(425, 0, 1000, 5000), cad(425, 0, 250, 250), cad(425, 0, 250, 750)},
    {"SINGAPORE", cont(425), cad(425, -24, 400, 200, 400, 2000), cad(425, 0, 750, 750),
     cad(425, 0, 250, 250)},
    {"UK", cont(350, 440), cad(400, 450, 400, 200, 400, 2000), cad(400, 0, 375, 375),
     cad(400, 0, 400, 350, 225, 525)},
    {"USA", cont(350, 440), cad(440, 480, 2000, 4000), cad(480, 620, 500, 500), cad(480, 620, 250, 250)},
    {"TAIWAN", cont(350, 440), cad(440, 480, 1000, 2000), cad(480, 620, 500, 500), cad(480, 620, 250, 250)},
    {"SOUTHAFRICA", cont(400, -33), cad(400, -33, 400, 200, 400, 2000), cad(400, 0, 500, 500),
     cad(400, 0, 250, 250)},
}};

} // namespace e180
