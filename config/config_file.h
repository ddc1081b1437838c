// SPDX-License-Identifier: Apache-2.0
// Config.ini of the program folder, section "IVR_CONFIG".
//
// Threads: any thread may read (the call services read values afresh at each
// use); writes come from the window thread only. Nothing is cached.
#pragma once

#include <optional>
#include <string>

#include "config_keys.h"

namespace ivr {

class ConfigFile {
  public:
    // programFolder ends with '/'.
    explicit ConfigFile(std::string programFolder);

    const std::string& ProgramFolder() const { return folder_; }
    std::string Path() const { return folder_ + "Config.ini"; }

    // At most 199 characters; an empty or missing value gives `fallback`.
    std::string ReadConfigValue(const std::string& section, const std::string& key,
                                const std::string& fallback = "") const;
    // Shorthand for section "IVR_CONFIG".
    std::string Read(const std::string& key, const std::string& fallback = "") const {
        return ReadConfigValue(config_key::kSection, key, fallback);
    }
    // A value of section "IVR_CONFIG" that may be longer than Read's 199
    // characters (a connection string, a path), up to `limit` characters;
    // nullopt when it is longer, since a cut one would name something else.
    std::optional<std::string> ReadUncut(const std::string& key, std::size_t limit) const;
    // One private-profile write in section "IVR_CONFIG"; false on failure.
    bool Write(const std::string& key, const std::string& value) const;

    // Start-up: "CONFIG_FILE_PATH" = DefaultTreePath(), always overwriting
    // what was there.
    bool WriteConfigFilePath() const;
    // The program folder's service-tree file, "LC_IVR.ini".
    std::string DefaultTreePath() const { return folder_ + "LC_IVR.ini"; }

  private:
    std::string folder_;
};

} // namespace ivr
