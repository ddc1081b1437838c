// SPDX-License-Identifier: Apache-2.0
// A text of at most N - 1 characters in a fixed array: set and read without
// allocating, so the engine callback can store texts. Longer texts are cut.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace ivr {

template <std::size_t N> struct FixedText {
    char text[N] = {};

    void Set(std::string_view s) {
        const std::size_t n = s.size() < N - 1 ? s.size() : N - 1;
        std::memcpy(text, s.data(), n);
        text[n] = '\0';
    }
    std::string_view View() const { return {text, strnlen(text, N)}; }
};

} // namespace ivr
