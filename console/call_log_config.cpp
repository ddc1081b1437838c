// SPDX-License-Identifier: Apache-2.0
#include "call_log_config.h"

#include "config_keys.h"
#include "program_folder.h"

namespace ivr {

namespace {

// Characters of a connection string or a password file's path.
constexpr std::size_t kLongValueMax = 4096;

// The value of `key` whole; false with `error` set when it is too long.
bool ReadWhole(const ConfigFile& config, const char* key, std::string& value, std::string& error) {
    auto read = config.ReadUncut(key, kLongValueMax);
    if (!read) {
        error = std::string(key) + " is longer than " + std::to_string(kLongValueMax) + " characters";
        return false;
    }
    value = std::move(*read);
    return true;
}

} // namespace

std::optional<CallLogTarget> ReadCallLogTarget(const ConfigFile& config, std::string& error) {
    CallLogTarget t;
    t.databasePath = config.ProgramFolder() + "calls.db";
    t.messagesFolder = MessagesFolder(config);
    if (!ReadWhole(config, config_key::kCallLogUrl, t.url, error) ||
        !ReadWhole(config, config_key::kCallLogPasswordFile, t.passwordFile, error))
        return std::nullopt;
    if (t.url.empty())
        return t;
    const auto server = ServerId(config.Read(config_key::kServerId), error);
    if (!server)
        return std::nullopt;
    t.server = *server;
    return t;
}

bool CheckCallLogSettings(const ConfigFile& config, std::FILE* out, std::FILE* err) {
    std::string error;
    const auto target = ReadCallLogTarget(config, error);
    // A Server_Id is checked before Call_Log_Url is set too: rows would get it.
    const std::string server = config.Read(config_key::kServerId);
    if (!target || !CheckCallLogTarget(*target, error) || (!server.empty() && !ServerId(server, error))) {
        std::fprintf(err, "ivrdesk: %s: %s\n", config.Path().c_str(), error.c_str());
        return false;
    }
    if (target->url.empty())
        return true;
    if (OpenCallLogReadOnly(*target, error))
        std::fprintf(out, "ivrdesk: the call log database %s answers\n", target->url.c_str());
    else
        std::fprintf(err, "ivrdesk: warning: %s: %s\n", target->url.c_str(), error.c_str());
    return true;
}

} // namespace ivr
