// SPDX-License-Identifier: Apache-2.0
// Checks the settings files of a program folder before any of them is used:
// Config.ini, the service-tree file it names (CONFIG_FILE_PATH), the user-ID
// file (Authentica_File) and the program profile. Each problem names the file, the line (from 1) and
// the reason, so a reload can refuse the whole set and an administrator can
// fix it before a reload (ivrdesk --check-config).
//
// Threads: any; reads the files, keeps nothing.
#pragma once

#include <string>
#include <vector>

#include "config_file.h"

namespace ivr {

struct SettingsProblem {
    std::string file;
    int line = 0; // 0: the whole file
    std::string reason;
};

// "FILE line N: reason", or "FILE: reason" for the whole file.
std::string Describe(const SettingsProblem& problem);

// Every problem of the settings of `config`'s program folder and of the
// program profile at `profilePath` (extension numbers; a missing profile is
// none); empty when the set can be applied as a whole.
std::vector<SettingsProblem> CheckSettings(const ConfigFile& config, const std::string& profilePath);

// The checks of one service-tree file, for the Options dialog's files too.
std::vector<SettingsProblem> CheckTreeFile(const std::string& path);

} // namespace ivr
