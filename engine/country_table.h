// SPDX-License-Identifier: Apache-2.0
// Country table: flash timing and ring cadence per country, indexed by the
// country byte of OpenSettings (0 ARGENTINA ... 70 YEMEN). Values in ms.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace lc::engine {

// Supplies flash limits and ring cadence by country from a compile-time table with two small
// lookups. Country turns an index into a row, and UsesV23 takes a country name, such as that
// row's, to choose the caller-ID modulation. A row does not store its index: its position is the
// key, so inserting or reordering rows would give existing country numbers other timings. The data
// is constant and can be read from any thread without a lock.
struct CountryRow {
    // UsesV23 compares this spelling, so renaming FRANCE, JAPAN or UK here without changing it
    // there would move that country to Bell 202.
    const char* name;
    // Below flashMaximum in every row; a new row should keep that order.
    uint16_t flashMinimum;         // ms
    // Command 5 changes the flash limits in EngineSettings, not in this table.
    uint16_t flashMaximum;         // ms
    // Two on/off pairs; on2 and off2 are 0 for a single burst. ARGENTINA rings 1000 and pauses
    // 4000, a cycle of 5000 ms, while AUSTRALIA's 400, 200, 400, 2000 is a double burst with a
    // cycle of 3000 ms.
    uint16_t on1, off1, on2, off2; // ring cadence, ms
};

// The size is fixed at 71: an extra row does not compile, but a missing one would leave a last row
// of zeros with a null name. The number after each row is its index and has to follow its
// position. The driver's country code is this index plus 2, so FRANCE at 19 is sent as 21.
inline constexpr std::array<CountryRow, 71> kCountries{{
    {"ARGENTINA", 70, 1000, 1000, 4000, 0, 0},     // 0
    {"AUSTRALIA", 10, 350, 400, 200, 400, 2000},   // 1
    {"AUSTRIA", 25, 350, 1000, 4000, 0, 0},        // 2
    {"BAHRAIN", 25, 350, 1000, 4000, 0, 0},        // 3
    {"BELGIUM", 25, 350, 1000, 4000, 0, 0},        // 4
    {"BRAZIL", 100, 1000, 1000, 4000, 0, 0},       // 5
    {"BULGARIA", 25, 350, 1000, 4000, 0, 0},       // 6
    {"CANADA", 300, 1000, 1000, 4000, 0, 0},       // 7
    {"CHILE", 50, 1000, 1000, 4000, 0, 0},         // 8
    {"CHINA", 50, 900, 1000, 4000, 0, 0},          // 9
    {"COLUMBIA", 50, 1000, 1000, 4000, 0, 0},      // 10
    {"CROATIA", 25, 350, 1000, 4000, 0, 0},        // 11
    {"CYPRUS", 25, 350, 1000, 4000, 0, 0},         // 12
    {"CZECH", 25, 350, 1000, 4000, 0, 0},          // 13
    {"DENMARK", 25, 350, 1000, 4000, 0, 0},        // 14
    {"ECUADOR", 25, 350, 1000, 4000, 0, 0},        // 15
    {"EGYPT", 25, 350, 1000, 4000, 0, 0},          // 16
    {"ELSALVADOR", 25, 350, 1000, 4000, 0, 0},     // 17
    {"FINLAND", 25, 350, 1000, 4000, 0, 0},        // 18
    {"FRANCE", 25, 350, 1000, 4000, 0, 0},         // 19
    {"GERMANY", 25, 350, 1000, 4000, 0, 0},        // 20
    {"GREECE", 25, 350, 1000, 4000, 0, 0},         // 21
    {"GUAM", 25, 350, 1000, 4000, 0, 0},           // 22
    {"HONGKONG", 300, 1000, 1000, 4000, 0, 0},     // 23
    {"HUNGARY", 25, 350, 1000, 4000, 0, 0},        // 24
    {"ICELAND", 25, 350, 1000, 4000, 0, 0},        // 25
    {"INDIA", 50, 300, 1000, 4000, 0, 0},          // 26
    {"INDONESIA", 25, 350, 1000, 4000, 0, 0},      // 27
    {"IRELAND", 25, 350, 1000, 4000, 0, 0},        // 28
    {"ISRAEL", 25, 350, 1000, 4000, 0, 0},         // 29
    {"ITALY", 25, 350, 1000, 4000, 0, 0},          // 30
    {"JAPAN", 25, 350, 1000, 4000, 0, 0},          // 31
    {"JORDAN", 25, 350, 1000, 4000, 0, 0},         // 32
    {"KAZAKHSTAN", 25, 350, 1000, 4000, 0, 0},     // 33
    {"KUWAIT", 25, 350, 1000, 4000, 0, 0},         // 34
    {"LATVIA", 25, 350, 1000, 4000, 0, 0},         // 35
    {"LEBANON", 25, 350, 1000, 4000, 0, 0},        // 36
    {"LUXEMBOURG", 25, 350, 1000, 4000, 0, 0},     // 37
    {"MACAO", 25, 350, 1000, 4000, 0, 0},          // 38
    {"MALAYSIA", 25, 350, 1000, 4000, 0, 0},       // 39
    {"MALTA", 25, 350, 1000, 4000, 0, 0},          // 40
    {"MEXICO", 25, 350, 1000, 4000, 0, 0},         // 41
    {"MOROCCO", 25, 350, 1000, 4000, 0, 0},        // 42
    {"NETHERLANDS", 25, 350, 1000, 4000, 0, 0},    // 43
    {"NEWZEALAND", 25, 350, 400, 200, 400, 2000},  // 44
    {"NIGERIA", 25, 350, 1000, 4000, 0, 0},        // 45
    {"NORWAY", 25, 350, 1000, 4000, 0, 0},         // 46
    {"OMAN", 25, 350, 1000, 4000, 0, 0},           // 47
    {"PAKISTAN", 25, 350, 1000, 4000, 0, 0},       // 48
    {"PERU", 25, 350, 50, 1000, 1000, 3000},       // 49
    {"PHILIPPINES", 25, 350, 1000, 4000, 0, 0},    // 50
    {"POLAND", 25, 350, 1000, 4000, 0, 0},         // 51
    {"PORTUGAL", 25, 350, 400, 200, 400, 2000},    // 52
    {"ROMANIA", 25, 350, 1000, 4000, 0, 0},        // 53
    {"RUSSIA", 25, 350, 1000, 4000, 0, 0},         // 54
    {"SAUDIARABIA", 300, 1000, 2000, 4000, 0, 0},  // 55
    {"SINGAPORE", 25, 350, 1000, 4000, 0, 0},      // 56
    {"SLOVAKIA", 25, 350, 1000, 4000, 0, 0},       // 57
    {"SLOVENIA", 25, 350, 1000, 4000, 0, 0},       // 58
    {"SOUTHAFRICA", 25, 350, 400, 200, 400, 2000}, // 59
    {"SOUTHKOREA", 25, 350, 400, 4000, 0, 0},      // 60
    {"SPAIN", 25, 350, 1500, 3000, 0, 0},          // 61
    {"SWEDEN", 25, 350, 1000, 5000, 0, 0},         // 62
    {"SWITZERLAND", 25, 350, 400, 200, 400, 2000}, // 63
    {"SYRIA", 25, 350, 1000, 4000, 0, 0},          // 64
    {"TAIWAN", 150, 1000, 1000, 2000, 0, 0},       // 65
    {"THAILAND", 25, 350, 1000, 4000, 0, 0},       // 66
    {"UAE", 25, 350, 1000, 4000, 0, 0},            // 67
    {"UK", 25, 350, 1000, 4000, 0, 0},             // 68
    {"USA", 25, 350, 1000, 4000, 0, 0},            // 69
    {"YEMEN", 25, 350, 1000, 4000, 0, 0},          // 70
}};

// The row for a country index; an index past the table selects row 0.
constexpr const CountryRow& Country(unsigned index) {
    // Index 70 gives YEMEN, 71 gives ARGENTINA. A negative number converted to unsigned becomes
    // very large and so selects row 0 as well. The reference points into the static table and
    // stays valid for the whole run.
    return kCountries[index < kCountries.size() ? index : 0];
}

// FRANCE, JAPAN and UK send on-hook caller ID as V.23 FSK, the others Bell 202.
constexpr bool UsesV23(std::string_view name) {
    // An exact comparison of upper-case names: "France" would give false.
    return name == "FRANCE" || name == "JAPAN" || name == "UK";
}

} // namespace lc::engine
