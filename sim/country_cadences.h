// SPDX-License-Identifier: Apache-2.0
// country_cadences.h: the 71 countries a card driver knows, with the ring cadence
// the simulated network uses for each. Driver command 2 carries the country
// code (index + 2); linecard-sim's --country takes the name.
#ifndef SIM_COUNTRY_CADENCES_H
#define SIM_COUNTRY_CADENCES_H

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sim {

// One country: its name and ring cadence. on2 = 0 means a single ring that
// repeats on1/off1; otherwise the cycle is on1, off1, on2, off2.
struct CountryRow {
    std::string_view name;
    uint16_t on1, off1, on2, off2; // ms
};

inline constexpr int kCountryCount = 71;
extern const std::array<CountryRow, kCountryCount> kCountries;

// Index of a country by name, without regard to case; nullopt if unknown.
std::optional<int> find_country(std::string_view name);

// Index for a driver country code (index + 2); nullopt when out of range.
std::optional<int> country_from_code(int code);

} // namespace sim

#endif
