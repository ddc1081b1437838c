// SPDX-License-Identifier: Apache-2.0
// tone_table.h: the call-progress tones of the simulated network (dial tone,
// busy tone, ring-back tone, congestion tone) by country, from the national tone plans published
// in ITU-T E.180 Supplement 2. Countries without a row use the CEPT-recommended
// 425 Hz plan.
#ifndef SIM_TONE_TABLE_H
#define SIM_TONE_TABLE_H

#include <string_view>

namespace sim {

// One cadenced tone: one or two frequencies (f2 = 0: single tone) at a level,
// played on1, off1, on2, off2 and repeated. off1 = 0 means continuous.
struct ToneSpec {
    int f1;                // Hz
    int f2;                // Hz, 0 for none
    int level;             // dBm0 of each frequency
    int on1, off1;         // ms
    int on2 = 0, off2 = 0; // ms
};

struct NetworkTones {
    std::string_view country; // matches the country table's names
    ToneSpec dial;
    ToneSpec busy;
    ToneSpec ringback;
    ToneSpec congestion; // no route, no circuit: the call cannot be put through
};

// The tones of a country by name (without regard to case); the default plan
// when the country has no row.
const NetworkTones& tones_for(std::string_view country);

} // namespace sim

#endif
