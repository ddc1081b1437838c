// SPDX-License-Identifier: Apache-2.0
// The tools' texts (std::string_view, UTF-8) as QStrings.
#pragma once

#include <QString>

#include <string_view>

namespace ivr::tools {

inline QString QText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace ivr::tools
