// SPDX-License-Identifier: Apache-2.0
#include "open_result.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "linecard.h"

namespace ivr {

// Explains an engine open result to the operator, naming the device directory, which is read from
// the environment at each call; an empty variable counts as unset.
std::string DeviceDirectory() {
    const char* dir = std::getenv("LINECARD_DEVICE_DIR");
    return dir && *dir ? dir : "/run/linecard";
}

std::string DescribeOpenResult(uint32_t result) {
    const std::string dir = DeviceDirectory();
    switch (result) {
    case LC_OK:
        return "open";
    case LC_ERR_INSTANCE:
        // This one result covers two causes, told apart by looking at the directory now. The
        // error_code form keeps a failed look from throwing; it counts as no directory.
        if (std::error_code ec; !std::filesystem::is_directory(dir, ec))
            return "the device directory " + dir +
                   " does not exist (start the card driver or linecard-sim, or give --device-dir)";
        return "the lock " + dir + "/linecard.lock cannot be created (check the folder's permissions)";
    case LC_ERR_NO_CARD:
        return "no card found in " + dir + " (start the card driver or linecard-sim, or give --device-dir)";
    case LC_ERR_BUSY:
        return "another program holds the cards of " + dir + " (" + dir + "/linecard.lock)";
    case LC_ERR_NO_MEMORY:
        return "the engine ran out of memory";
    case LC_ERR_SYSTEM:
    case LC_ERR_INTERNAL:
        return "the engine failed (its line on standard error names the failure)";
    default:
        // A result outside the cases above is read as an errno number, so EACCES gives "Permission
        // denied".
        return dir + " cannot be listed: " + std::strerror(static_cast<int>(result)) +
               " (give --device-dir or set LINECARD_DEVICE_DIR)";
    }
}

} // namespace ivr
