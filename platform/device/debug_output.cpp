// SPDX-License-Identifier: Apache-2.0
#include "debug_output.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

namespace lc::platform {

void DebugLine(const char* format, ...) {
    char line[257];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, 256, format, args);
    va_end(args);
    if (n < 0)
        return;
    if (n > 255)
        n = 255;
    line[n] = '\n';
    ssize_t ignored = ::write(STDERR_FILENO, line, static_cast<size_t>(n) + 1);
    (void)ignored;
}

} // namespace lc::platform
