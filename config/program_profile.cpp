#include "program_profile.h"

#include <cstdlib>
#include <filesystem>

#include "profile_file.h"

namespace ivr {

namespace {
constexpr int kDefaultCountry = 60;
constexpr std::size_t kValueBuffer = 200;
constexpr const char* kWindowSection = "Window";
constexpr int kMissing = -1000000; // no saved place reaches this far
std::string ExtensionKey(int port) {
    return "Fxs" + std::to_string(port);
}
bool MakeFolder(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    return !ec;
}
} // namespace

std::string ProgramProfile::DefaultPath() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.config";
    else
        base = ".config";
    return base + "/ivrdesk/ivrdesk.ini";
}

int ProgramProfile::Country() const {
    return lc::ini::ReadProfileInt(path_, "Default", "Country", kDefaultCountry);
}

std::string ProgramProfile::Extension(int port) const {
    return lc::ini::ReadProfileString(path_, "FXS_TEL", ExtensionKey(port), "", kValueBuffer);
}

bool ProgramProfile::SetExtension(int port, const std::string& number) const {
    MakeFolder(path_);
    return lc::ini::WriteProfileString(path_, "FXS_TEL", ExtensionKey(port), number);
}

std::optional<WindowPlace> ProgramProfile::Window() const {
    const auto read = [this](const char* key) {
        return lc::ini::ReadProfileInt(path_, kWindowSection, key, kMissing);
    };
    const WindowPlace place{read("Left"), read("Top"), read("Width"), read("Height")};
    if (place.left == kMissing || place.top == kMissing || place.width <= 0 || place.height <= 0)
        return std::nullopt;
    return place;
}

bool ProgramProfile::SetWindow(const WindowPlace& place) const {
    MakeFolder(path_);
    const auto write = [this](const char* key, int value) {
        return lc::ini::WriteProfileString(path_, kWindowSection, key, std::to_string(value));
    };
    return write("Left", place.left) && write("Top", place.top) && write("Width", place.width) &&
           write("Height", place.height);
}

} // namespace ivr
