// SPDX-License-Identifier: Apache-2.0
// The call log a program folder's settings name (Config.ini): the SQLite file
// calls.db of the folder, or the shared database of Call_Log_Url.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "call_log_target.h"
#include "config_file.h"

namespace ivr {

// nullopt with `error` set when Server_Id is set to an invalid id (or, left
// empty, the host name is not a valid one) while Call_Log_Url is set.
std::optional<CallLogTarget> ReadCallLogTarget(const ConfigFile& config, std::string& error);

// The call log's settings as --check-config reports them: false, with the
// reason on `err`, when Call_Log_Url, Call_Log_Password_File or Server_Id
// would be refused. When they name a database, whether it answers with a
// call log this program reads is said too (on `out`, or as a warning on
// `err`: the database may be down for now, the settings still check).
bool CheckCallLogSettings(const ConfigFile& config, std::FILE* out, std::FILE* err);

} // namespace ivr
