#include "program_profile.h"

#include <cstdlib>
#include <filesystem>

#include "profile_file.h"

namespace ivr {

namespace {
constexpr int kDefaultCountry = 60;
constexpr std::size_t kValueBuffer = 200;
std::string ExtensionKey(int port) {
    return "Fxs" + std::to_string(port);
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
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
    return lc::ini::WriteProfileString(path_, "FXS_TEL", ExtensionKey(port), number);
}

} // namespace ivr
