// SPDX-License-Identifier: Apache-2.0
// country_cadences.cpp: the country rows and their look-up.
#include "country_cadences.h"

#include <algorithm>
#include <cctype>

namespace sim {

constexpr std::array<CountryRow, kCountryCount> kCountries = {{
    {"ARGENTINA", 1000, 4000, 0, 0},
    {"AUSTRALIA", 400, 200, 400, 2000},
    {"AUSTRIA", 1000, 4000, 0, 0},
    {"BAHRAIN", 1000, 4000, 0, 0},
    {"BELGIUM", 1000, 4000, 0, 0},
    {"BRAZIL", 1000, 4000, 0, 0},
    {"BULGARIA", 1000, 4000, 0, 0},
    {"CANADA", 1000, 4000, 0, 0},
    {"CHILE", 1000, 4000, 0, 0},
    {"CHINA", 1000, 4000, 0, 0},
    {"COLUMBIA", 1000, 4000, 0, 0},
    {"CROATIA", 1000, 4000, 0, 0},
    {"CYPRUS", 1000, 4000, 0, 0},
    {"CZECH", 1000, 4000, 0, 0},
    {"DENMARK", 1000, 4000, 0, 0},
    {"ECUADOR", 1000, 4000, 0, 0},
    {"EGYPT", 1000, 4000, 0, 0},
    {"ELSALVADOR", 1000, 4000, 0, 0},
    {"FINLAND", 1000, 4000, 0, 0},
    {"FRANCE", 1000, 4000, 0, 0},
    {"GERMANY", 1000, 4000, 0, 0},
    {"GREECE", 1000, 4000, 0, 0},
    {"GUAM", 1000, 4000, 0, 0},
    {"HONGKONG", 1000, 4000, 0, 0},
    {"HUNGARY", 1000, 4000, 0, 0},
    {"ICELAND", 1000, 4000, 0, 0},
    {"INDIA", 1000, 4000, 0, 0},
    {"INDONESIA", 1000, 4000, 0, 0},
    {"IRELAND", 1000, 4000, 0, 0},
    {"ISRAEL", 1000, 4000, 0, 0},
    {"ITALY", 1000, 4000, 0, 0},
    {"JAPAN", 1000, 4000, 0, 0},
    {"JORDAN", 1000, 4000, 0, 0},
    {"KAZAKHSTAN", 1000, 4000, 0, 0},
    {"KUWAIT", 1000, 4000, 0, 0},
    {"LATVIA", 1000, 4000, 0, 0},
    {"LEBANON", 1000, 4000, 0, 0},
    {"LUXEMBOURG", 1000, 4000, 0, 0},
    {"MACAO", 1000, 4000, 0, 0},
    {"MALAYSIA", 1000, 4000, 0, 0},
    {"MALTA", 1000, 4000, 0, 0},
    {"MEXICO", 1000, 4000, 0, 0},
    {"MOROCCO", 1000, 4000, 0, 0},
    {"NETHERLANDS", 1000, 4000, 0, 0},
    {"NEWZEALAND", 400, 200, 400, 2000},
    {"NIGERIA", 1000, 4000, 0, 0},
    {"NORWAY", 1000, 4000, 0, 0},
    {"OMAN", 1000, 4000, 0, 0},
    {"PAKISTAN", 1000, 4000, 0, 0},
    {"PERU", 50, 1000, 1000, 3000},
    {"PHILIPPINES", 1000, 4000, 0, 0},
    {"POLAND", 1000, 4000, 0, 0},
    {"PORTUGAL", 400, 200, 400, 2000},
    {"ROMANIA", 1000, 4000, 0, 0},
    {"RUSSIA", 1000, 4000, 0, 0},
    {"SAUDIARABIA", 2000, 4000, 0, 0},
    {"SINGAPORE", 1000, 4000, 0, 0},
    {"SLOVAKIA", 1000, 4000, 0, 0},
    {"SLOVENIA", 1000, 4000, 0, 0},
    {"SOUTHAFRICA", 400, 200, 400, 2000},
    {"SOUTHKOREA", 400, 4000, 0, 0},
    {"SPAIN", 1500, 3000, 0, 0},
    {"SWEDEN", 1000, 5000, 0, 0},
    {"SWITZERLAND", 400, 200, 400, 2000},
    {"SYRIA", 1000, 4000, 0, 0},
    {"TAIWAN", 1000, 2000, 0, 0},
    {"THAILAND", 1000, 4000, 0, 0},
    {"UAE", 1000, 4000, 0, 0},
    {"UK", 1000, 4000, 0, 0},
    {"USA", 1000, 4000, 0, 0},
    {"YEMEN", 1000, 4000, 0, 0},
}};

std::optional<int> find_country(std::string_view name) {
    for (int i = 0; i < kCountryCount; ++i) {
        const std::string_view row = kCountries[static_cast<size_t>(i)].name;
        if (row.size() == name.size() && std::equal(row.begin(), row.end(), name.begin(), [](char a, char b) {
                return std::toupper(static_cast<unsigned char>(a)) ==
                       std::toupper(static_cast<unsigned char>(b));
            }))
            return i;
    }
    return std::nullopt;
}

std::optional<int> country_from_code(int code) {
    const int index = code - 2;
    if (index < 0 || index >= kCountryCount)
        return std::nullopt;
    return index;
}

} // namespace sim
