// SPDX-License-Identifier: Apache-2.0
// The program folder (Config.ini, LC_IVR.ini, score.txt, the call log), always
// with a trailing '/': --home DIR, else $IVRDESK_HOME, else the folder of the
// running executable when it already holds Config.ini (a self-contained
// folder), else $XDG_DATA_HOME/ivrdesk (default ~/.local/share/ivrdesk).
// Nothing is ever written into an installed program's own folder.
#pragma once

#include <optional>
#include <string>

namespace ivr {

// Where each rule looks; empty strings for what is not set.
struct FolderSources {
    std::optional<std::string> home; // --home
    std::string homeVariable;        // $IVRDESK_HOME
    std::string executableFolder;    // folder of the running program
    std::string dataHome;            // $XDG_DATA_HOME
    std::string userHome;            // $HOME
};

// The rules above over `sources`; reads only whether executableFolder holds
// Config.ini.
std::string ResolveProgramFolder(const FolderSources& sources);

// The rules over the command line's --home, the environment and
// /proc/self/exe. The data-home folder is created when it is the answer and
// does not exist yet.
std::string ProgramFolder(const std::optional<std::string>& home);

// The folder the packaged service runs in (its unit's --home).
inline constexpr const char* kServiceFolder = "/var/lib/ivrdesk/";

// The folder whose call log an administrator's tool reads: the rules of
// ProgramFolder, except that without --home and $IVRDESK_HOME a personal
// folder without a call log gives way to the service's folder when that
// exists (whose log root and the service's group may read). Creates nothing.
std::string FolderToRead(const std::optional<std::string>& home);

// REC_MSG_SAVE_PATH of the program folder's Config.ini with a trailing '/'
// ("" for the current folder).
class ConfigFile;
std::string MessagesFolder(const ConfigFile& config);

} // namespace ivr
