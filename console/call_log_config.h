// SPDX-License-Identifier: Apache-2.0
// The call log a program folder's settings name (Config.ini): the SQLite file
// calls.db of the folder, or the shared database of Call_Log_Url.
#pragma once

#include <optional>
#include <string>

#include "call_log_target.h"
#include "config_file.h"

namespace ivr {

// nullopt with `error` set when Server_Id is set to an invalid id (or, left
// empty, the host name is not a valid one) while Call_Log_Url is set.
std::optional<CallLogTarget> ReadCallLogTarget(const ConfigFile& config, std::string& error);

} // namespace ivr
