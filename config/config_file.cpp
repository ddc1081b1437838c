// SPDX-License-Identifier: Apache-2.0
#include "config_file.h"

#include "config_keys.h"
#include "profile_file.h"

namespace ivr {

namespace {
constexpr std::size_t kValueBuffer = 200; // characters, so at most 199 are returned
}

ConfigFile::ConfigFile(std::string programFolder) : folder_(std::move(programFolder)) {}

std::string ConfigFile::ReadConfigValue(const std::string& section, const std::string& key,
                                        const std::string& fallback) const {
    std::string value = lc::ini::ReadProfileString(Path(), section, key, "", kValueBuffer);
    return value.empty() ? fallback : value;
}

std::optional<std::string> ConfigFile::ReadUncut(const std::string& key, std::size_t limit) const {
    // One character more than allowed tells a value that is too long.
    std::string value = lc::ini::ReadProfileString(Path(), config_key::kSection, key, "", limit + 2);
    if (value.size() > limit)
        return std::nullopt;
    return value;
}

bool ConfigFile::Write(const std::string& key, const std::string& value) const {
    return lc::ini::WriteProfileString(Path(), config_key::kSection, key, value);
}

bool ConfigFile::WriteConfigFilePath() const {
    return Write(config_key::kTreeFilePath, DefaultTreePath());
}

} // namespace ivr
