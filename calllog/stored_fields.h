// SPDX-License-Identifier: Apache-2.0
// The forms a call log keeps some fields in, whatever database holds it: a
// message path relative to the messages folder when the message is inside
// it (as given otherwise), the services as one comma-separated text; and back.
#pragma once

#include <string>
#include <vector>

namespace ivr {

// `folder` is REC_MSG_SAVE_PATH: "" or ending in '/'.
inline std::string StoredMessagePath(const std::string& folder, const std::string& path) {
    if (!folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0)
        return path.substr(folder.size());
    return path;
}

inline std::string ResolvedMessagePath(const std::string& folder, const std::string& stored) {
    if (stored.empty() || stored[0] == '/')
        return stored;
    return folder + stored;
}

inline std::string JoinedServices(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : ",") + p;
    return out;
}

inline std::vector<std::string> SplitServices(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t comma = text.find(',', from);
        const std::size_t to = comma == std::string::npos ? text.size() : comma;
        parts.push_back(text.substr(from, to - from));
        from = to + 1;
    }
    return parts;
}

} // namespace ivr
