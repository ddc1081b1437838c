// SPDX-License-Identifier: Apache-2.0
// Debug output of the library: single lines on standard error. Nothing else
// is logged by the library. Any thread; each line is one write() call.
#pragma once

namespace lc::platform {

// printf-style; a newline is appended. Lines longer than 255 bytes are cut.
void DebugLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace lc::platform
