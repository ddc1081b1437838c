// SPDX-License-Identifier: Apache-2.0
// The device directory: one folder per card class, one SOCK_SEQPACKET socket
// per card (docs/device-protocol.md).
#pragma once

#include <string>
#include <vector>

namespace lc::platform {

// Folder names of the two card classes.
inline constexpr const char* kClass8Port = "{5558118E-E854-4E3E-AB58-3410552DBD31}";
inline constexpr const char* kClass16Port = "{3CBC95E8-DB81-4F0F-A3F8-9BEC9C83185E}";
inline constexpr const char* kLockFileName = "linecard.lock";
inline constexpr const char* kDefaultDeviceDir = "/run/linecard";

// $LINECARD_DEVICE_DIR, or /run/linecard when unset or empty.
std::string DeviceDirectory();

struct CardPath {
    std::string path;   // socket path
    unsigned ports = 0; // 8 or 16, from the class folder
};

struct CardList {
    int error = 0;               // errno when neither class folder can be read, else 0
    std::vector<CardPath> cards; // 8-port cards first, each class in byte order of the names
};

CardList ListCards(const std::string& deviceDir);

} // namespace lc::platform
