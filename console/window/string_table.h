// SPDX-License-Identifier: Apache-2.0
// Texts of the operator window that are not part of its form
// (resources/forms/ivr_dlg.ui holds the menus, commands and their tips).
#pragma once

#include <QString>

#include <array>
#include <string>
#include <string_view>

namespace ivr::window {

inline constexpr std::string_view kWindowTitle = "IVR";
inline constexpr std::string_view kTrayTip = "IVR";
inline constexpr std::string_view kTrayMenu = "Menu";
inline constexpr std::string_view kCloseQuestion = "Are you sure want to proceed!";

// The closing question, and on a second line how many lines are in a call
// when there are any.
inline std::string CloseQuestion(int activeCalls) {
    std::string text(kCloseQuestion);
    if (activeCalls == 1)
        text += "\n1 line is in a call; it will be hung up.";
    else if (activeCalls > 1)
        text += "\n" + std::to_string(activeCalls) + " lines are in a call; they will be hung up.";
    return text;
}

// List columns in order; " Line Status" keeps its leading blank.
inline constexpr std::array<std::string_view, 5> kColumns{"No.", "Type", " Line Status", "CallID",
                                                          "User Status"};

inline QString QText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace ivr::window
