// SPDX-License-Identifier: Apache-2.0
#include "program_profile.h"

#include <cstdlib>
#include <filesystem>

#include "profile_file.h"
#include "profile_keys.h"

namespace ivr {

namespace {
// Reads and writes single keys of the program profile through the INI helpers. The object holds
// only the path, so each getter asks the helpers again. Both setters make the folder first, since
// a first run may have none, and return the result of the writes.
constexpr int kDefaultCountry = 60;
constexpr std::size_t kValueBuffer = 200;
// Marks an absent key in Window(); 0 or -1 would not do, as a window left of or above the main
// monitor has negative coordinates.
constexpr int kMissing = -1000000; // no saved place reaches this far
bool MakeFolder(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // create_directories also returns false for a folder that already exists, so only the error
    // code tells failure.
    return !ec;
}
} // namespace

std::string ProgramProfile::DefaultPath() {
    std::string base;
    // A variable that is set but empty counts as unset; with neither, the path is relative to the
    // working directory.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.config";
    else
        base = ".config";
    return base + "/ivrdesk/ivrdesk.ini";
}

int ProgramProfile::Country() const {
    return lc::ini::ReadProfileInt(path_, profile_key::kDefaultSection, profile_key::kCountry,
                                   kDefaultCountry);
}

std::string ProgramProfile::Extension(int port) const {
    return lc::ini::ReadProfileString(path_, profile_key::kExtensionSection, profile_key::ExtensionKey(port),
                                      "", kValueBuffer);
}

bool ProgramProfile::SetExtension(int port, const std::string& number) const {
    MakeFolder(path_);
    return lc::ini::WriteProfileString(path_, profile_key::kExtensionSection, profile_key::ExtensionKey(port),
                                       number);
}

std::optional<WindowPlace> ProgramProfile::Window() const {
    const auto read = [this](const char* key) {
        return lc::ini::ReadProfileInt(path_, profile_key::kWindowSection, key, kMissing);
    };
    using namespace profile_key;
    const WindowPlace place{read(kLeft), read(kTop), read(kWidth), read(kHeight)};
    // A missing width or height reads as the negative kMissing, so the size test covers it too.
    if (place.left == kMissing || place.top == kMissing || place.width <= 0 || place.height <= 0)
        return std::nullopt;
    return place;
}

bool ProgramProfile::SetWindow(const WindowPlace& place) const {
    MakeFolder(path_);
    const auto write = [this](const char* key, int value) {
        return lc::ini::WriteProfileString(path_, profile_key::kWindowSection, key, std::to_string(value));
    };
    using namespace profile_key;
    // Stops at the first failed write; the keys written before it keep their new values.
    return write(kLeft, place.left) && write(kTop, place.top) && write(kWidth, place.width) &&
           write(kHeight, place.height);
}

} // namespace ivr
