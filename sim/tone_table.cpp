// SPDX-License-Identifier: Apache-2.0
// tone_table.cpp: national tone plans (ITU-T E.180 Supplement 2).
#include "tone_table.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace sim {
namespace {

constexpr NetworkTones kDefault{
    "", {425, 0, -10, 1000, 0}, {425, 0, -10, 500, 500}, {425, 0, -10, 1000, 4000}};

constexpr std::array kTones = {
    NetworkTones{"USA", {350, 440, -13, 1000, 0}, {480, 620, -13, 500, 500}, {440, 480, -13, 2000, 4000}},
    NetworkTones{"CANADA", {350, 440, -13, 1000, 0}, {480, 620, -13, 500, 500}, {440, 480, -13, 2000, 4000}},
    NetworkTones{"CHINA", {450, 0, -10, 1000, 0}, {450, 0, -10, 350, 350}, {450, 0, -10, 1000, 4000}},
    NetworkTones{
        "UK", {350, 440, -13, 1000, 0}, {400, 0, -10, 375, 375}, {400, 450, -13, 400, 200, 400, 2000}},
    NetworkTones{"GERMANY", {425, 0, -10, 1000, 0}, {425, 0, -10, 480, 480}, {425, 0, -10, 1000, 4000}},
    NetworkTones{"FRANCE", {440, 0, -10, 1000, 0}, {440, 0, -10, 500, 500}, {440, 0, -10, 1500, 3500}},
    NetworkTones{"JAPAN", {400, 0, -10, 1000, 0}, {400, 0, -10, 500, 500}, {400, 0, -10, 1000, 2000}},
    NetworkTones{
        "AUSTRALIA", {425, 0, -10, 1000, 0}, {425, 0, -10, 375, 375}, {400, 450, -13, 400, 200, 400, 2000}},
    NetworkTones{
        "NEWZEALAND", {400, 0, -10, 1000, 0}, {400, 0, -10, 500, 500}, {400, 450, -13, 400, 200, 400, 2000}},
    NetworkTones{"ITALY", {425, 0, -10, 1000, 0}, {425, 0, -10, 500, 500}, {425, 0, -10, 1000, 4000}},
    NetworkTones{"SPAIN", {425, 0, -10, 1000, 0}, {425, 0, -10, 200, 200}, {425, 0, -10, 1500, 3000}},
    NetworkTones{"SWEDEN", {425, 0, -10, 1000, 0}, {425, 0, -10, 250, 250}, {425, 0, -10, 1000, 5000}},
    NetworkTones{"NETHERLANDS", {425, 0, -10, 1000, 0}, {425, 0, -10, 500, 500}, {425, 0, -10, 1000, 4000}},
    NetworkTones{"HONGKONG",
                 {350, 440, -13, 1000, 0},
                 {480, 620, -13, 500, 500},
                 {440, 480, -13, 400, 200, 400, 3000}},
    NetworkTones{
        "SOUTHKOREA", {350, 440, -13, 1000, 0}, {480, 620, -13, 500, 500}, {440, 480, -13, 1000, 2000}},
    NetworkTones{"TAIWAN", {350, 440, -13, 1000, 0}, {480, 620, -13, 500, 500}, {440, 480, -13, 1000, 2000}},
    NetworkTones{"INDIA",
                 {400, 0, -10, 1000, 0},
                 {400, 0, -10, 750, 750},
                 {400, 0, -10, 400, 200, 400, 2000}},
    NetworkTones{"RUSSIA", {425, 0, -10, 1000, 0}, {425, 0, -10, 400, 400}, {425, 0, -10, 800, 3200}},
    NetworkTones{"BRAZIL", {425, 0, -10, 1000, 0}, {425, 0, -10, 250, 250}, {425, 0, -10, 1000, 4000}},
    NetworkTones{"MEXICO", {425, 0, -10, 1000, 0}, {425, 0, -10, 250, 250}, {425, 0, -10, 1000, 4000}},
};

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

} // namespace

const NetworkTones& tones_for(std::string_view country) {
    for (const NetworkTones& row : kTones)
        if (same_name(row.country, country))
            return row;
    return kDefault;
}

} // namespace sim
