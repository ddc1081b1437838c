// SPDX-License-Identifier: Apache-2.0
// linecard-sim's control-line parser: any line of bytes gives a command or
// a one-line error, never a crash. The server splits its input at '\n', so
// a line never holds one.
#include <cstddef>
#include <cstdint>
#include <string>

#include "control_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    if (line.find('\n') != std::string_view::npos)
        return 0;
    std::string error;
    const auto command = sim::parse_command(line, error);
    if (!command && (error.empty() || error.find('\n') != std::string::npos))
        __builtin_trap(); // a refusal names its reason on one line
    sim::tokenize(line, error);
    return 0;
}
