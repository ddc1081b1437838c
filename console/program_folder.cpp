// SPDX-License-Identifier: Apache-2.0
#include "program_folder.h"

#include <cstdlib>
#include <filesystem>

#include "config_file.h"
#include "config_keys.h"

namespace ivr {

namespace {

// Picks the folder the program works in. Sources gathers the command line, environment and
// executable path, and ResolveProgramFolder applies the rules to them. ProgramFolder and
// FolderToRead share that answer, but the first may create the folder and the second may turn to
// the service's. Results end in a slash, so callers append file names directly.
std::string WithSlash(std::string folder) {
    // Empty text becomes "/", the root folder, so MessagesFolder tests for empty before it calls
    // this.
    if (folder.empty() || folder.back() != '/')
        folder.push_back('/');
    return folder;
}

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

std::string ResolveProgramFolder(const FolderSources& sources) {
    // An empty --home counts as not given and falls through to the next rule.
    if (sources.home && !sources.home->empty())
        return WithSlash(*sources.home);
    if (!sources.homeVariable.empty())
        return WithSlash(sources.homeVariable);
    std::error_code ec;
    if (!sources.executableFolder.empty() &&
        std::filesystem::is_regular_file(WithSlash(sources.executableFolder) + "Config.ini", ec))
        return WithSlash(sources.executableFolder);
    // The XDG rule: an unset or relative $XDG_DATA_HOME means ~/.local/share.
    if (!sources.dataHome.empty() && sources.dataHome.front() == '/')
        return WithSlash(sources.dataHome) + "ivrdesk/";
    // With HOME=/home/user this gives /home/user/.local/share/ivrdesk/; without HOME the path
    // starts at the root.
    return WithSlash(sources.userHome.empty() ? std::string("/") : sources.userHome) +
           ".local/share/ivrdesk/";
}

namespace {

FolderSources Sources(const std::optional<std::string>& home) {
    FolderSources sources{home, Variable("IVRDESK_HOME"), "", Variable("XDG_DATA_HOME"), Variable("HOME")};
    std::error_code ec;
    // If the link cannot be read, executableFolder stays empty and its rule is skipped.
    if (const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec); !ec)
        sources.executableFolder = exe.parent_path().string();
    return sources;
}

} // namespace

std::string FolderToRead(const std::optional<std::string>& home) {
    const FolderSources sources = Sources(home);
    const std::string folder = ResolveProgramFolder(sources);
    // A folder named by the user is returned even when it holds no call log.
    if ((home && !home->empty()) || !sources.homeVariable.empty())
        return folder;
    std::error_code ec;
    if (!std::filesystem::exists(folder + "calls.db", ec) &&
        std::filesystem::is_directory(kServiceFolder, ec))
        return kServiceFolder;
    return folder;
}

std::string MessagesFolder(const ConfigFile& config) {
    const std::string folder = config.Read(config_key::kMessagesPath);
    return folder.empty() ? folder : WithSlash(folder);
}

std::string ProgramFolder(const std::optional<std::string>& home) {
    const FolderSources sources = Sources(home);
    std::error_code ec;
    const std::string folder = ResolveProgramFolder(sources);
    const bool chosen = (home && !home->empty()) || !sources.homeVariable.empty();
    // A folder the user named is not created here, and the executable's own folder already exists.
    // A failure to create is not reported by this call.
    if (!chosen && folder != WithSlash(sources.executableFolder))
        std::filesystem::create_directories(folder, ec);
    return folder;
}

} // namespace ivr
