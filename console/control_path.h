// SPDX-License-Identifier: Apache-2.0
// Where the console's control socket lies. The console takes --control
// PATH, else $IVRDESK_CONTROL, else $XDG_RUNTIME_DIR/ivrdesk/control (no
// socket when neither is set). The packaged service passes kServiceControl;
// ivrdesk-ctl looks there first, as an administrator expects.
#pragma once

#include <cstdlib>
#include <string>

namespace ivr {

inline constexpr const char* kServiceControl = "/run/ivrdesk/control";

// The console's socket when --control is not given; empty for none.
inline std::string DefaultControlPath() {
    if (const char* path = std::getenv("IVRDESK_CONTROL"); path && *path)
        return path;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::string(runtime) + "/ivrdesk/control";
    return {};
}

} // namespace ivr
