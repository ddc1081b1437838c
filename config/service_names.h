// SPDX-License-Identifier: Apache-2.0
// Service names of the service trees, compared byte for byte.
#pragma once

#include <string_view>

namespace ivr {

inline constexpr std::string_view kServiceNormal = "Normal";
inline constexpr std::string_view kServiceVoiceMail = "Recording_Message";
inline constexpr std::string_view kServiceQuiz = "English_Training";
inline constexpr std::string_view kServiceSwitchOver = "Switches_Over";
// A value ending in this marker is guarded by the caller check.
inline constexpr char kGuardMarker = '@';

} // namespace ivr
