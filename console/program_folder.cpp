#include "program_folder.h"

#include <cstdlib>
#include <filesystem>

namespace ivr {

namespace {
std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/')
        folder.push_back('/');
    return folder;
}
} // namespace

std::string ProgramFolder(const std::optional<std::string>& home) {
    if (home && !home->empty())
        return WithSlash(*home);
    if (const char* env = std::getenv("IVRDESK_HOME"); env && *env)
        return WithSlash(env);
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "./";
    return WithSlash(exe.parent_path().string());
}

} // namespace ivr
