// SPDX-License-Identifier: Apache-2.0
// The engine's open results in words, for the log lines beside the message
// boxes: what failed, where, and what to do.
#pragma once

#include <cstdint>
#include <string>

namespace ivr {

// The device directory the engine lists: $LINECARD_DEVICE_DIR, else /run/linecard.
std::string DeviceDirectory();

// "no card found in /run/linecard (start the card driver or linecard-sim)" ...
std::string DescribeOpenResult(uint32_t result);

} // namespace ivr
