// SPDX-License-Identifier: Apache-2.0
#include "server_id.h"

#include <unistd.h>

#include <algorithm>

#include "config_keys.h"

namespace ivr {

namespace {
constexpr std::size_t kServerIdMax = 63;

bool ServerIdChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}
} // namespace

std::optional<std::string> ServerId(const std::string& setting, std::string& error) {
    std::string id = setting;
    if (id.empty()) {
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) == 0)
            id = host;
        id = id.substr(0, id.find('.'));
    }
    if (!id.empty() && id.size() <= kServerIdMax && std::all_of(id.begin(), id.end(), ServerIdChar))
        return id;
    error = setting.empty() ? "the host name is no server id: set Server_Id (1 to 63 of A-Z a-z 0-9 . _ -)"
                            : "Server_Id wants 1 to 63 of A-Z a-z 0-9 . _ -";
    return std::nullopt;
}

std::string MessageServerTag(const ConfigFile& config) {
    if (config.Read(config_key::kCallLogUrl).empty())
        return {};
    std::string ignored; // the console logs an invalid id when it opens the log
    const auto id = ServerId(config.Read(config_key::kServerId), ignored);
    return id ? "@" + *id : std::string();
}

} // namespace ivr
