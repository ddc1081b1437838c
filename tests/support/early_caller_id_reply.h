// SPDX-License-Identifier: Apache-2.0
// The early caller-ID record as a card hands it over (command 20's reply):
// the kind byte (1 number, 2 withheld, 3 unavailable; others for refusal
// tests), then the number and the name, each ended by a NUL. Shared by the
// parser's tests and the engine's card tests. Test code only; a plain function.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lc::test {

inline std::vector<uint8_t> EarlyCallerIdReply(uint8_t kind, const std::string& number,
                                               const std::string& name) {
    std::vector<uint8_t> r{kind};
    r.insert(r.end(), number.begin(), number.end());
    r.push_back(0);
    r.insert(r.end(), name.begin(), name.end());
    r.push_back(0);
    return r;
}

} // namespace lc::test
