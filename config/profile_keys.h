// SPDX-License-Identifier: Apache-2.0
// Section and key names of the program profile (ivrdesk.ini). Every reader
// and writer of the file spells them through these constants.
#pragma once

#include <string>

namespace ivr::profile_key {

inline constexpr const char* kDefaultSection = "Default";
inline constexpr const char* kCountry = "Country"; // the engine's country index

inline constexpr const char* kExtensionSection = "FXS_TEL";
// "Fxs<n>": the extension number of FXS port n (1-based).
inline std::string ExtensionKey(int port) {
    return "Fxs" + std::to_string(port);
}

inline constexpr const char* kWindowSection = "Window"; // the main window's place, pixels
inline constexpr const char* kLeft = "Left";
inline constexpr const char* kTop = "Top";
inline constexpr const char* kWidth = "Width";
inline constexpr const char* kHeight = "Height";

} // namespace ivr::profile_key
