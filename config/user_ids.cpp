// SPDX-License-Identifier: Apache-2.0
#include "user_ids.h"

#include <cstdio>
#include <fstream>

namespace ivr {

std::vector<std::string> LoadUserIds(const std::string& path) {
    std::vector<std::string> ids;
    if (path.empty())
        return ids;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        ids.push_back(line);
    }
    return ids;
}

bool SaveUserIds(const std::string& path, const std::vector<std::string>& ids) {
    if (path.empty())
        return false;
    for (const auto& id : ids)
        if (id.find_first_of("\r\n") != std::string::npos)
            return false;
    const std::string tmp = path + ".new";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        for (const auto& id : ids)
            out << id << '\n';
        out.close();
        if (!out) {
            std::remove(tmp.c_str());
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

} // namespace ivr
