// SPDX-License-Identifier: Apache-2.0
// card_port.cpp: the network of a country, as every port model takes it.
#include "card_port.h"

#include <algorithm>

namespace sim {

Network network_of(int country_index) {
    const CountryRow& row = kCountries[static_cast<size_t>(std::clamp(country_index, 0, kCountryCount - 1))];
    return {row, &tones_for(row.name)};
}

} // namespace sim
