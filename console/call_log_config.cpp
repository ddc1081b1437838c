// SPDX-License-Identifier: Apache-2.0
#include "call_log_config.h"

#include "config_keys.h"
#include "program_folder.h"

namespace ivr {

std::optional<CallLogTarget> ReadCallLogTarget(const ConfigFile& config, std::string& error) {
    CallLogTarget t;
    t.databasePath = config.ProgramFolder() + "calls.db";
    t.messagesFolder = MessagesFolder(config);
    t.url = config.Read(config_key::kCallLogUrl);
    t.passwordFile = config.Read(config_key::kCallLogPasswordFile);
    if (t.url.empty())
        return t;
    const auto server = ServerId(config.Read(config_key::kServerId), error);
    if (!server)
        return std::nullopt;
    t.server = *server;
    return t;
}

} // namespace ivr
