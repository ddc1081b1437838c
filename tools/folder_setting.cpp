// SPDX-License-Identifier: Apache-2.0
#include "folder_setting.h"

#include "tool_texts.h"

namespace ivr::tools {

namespace {

// ReadConfigValue gives at most this many characters.
constexpr std::size_t kMaxValue = 199;

} // namespace

// The slash is added before the length test, so it counts toward the limit: a picked path of 199
// characters without one becomes 200 and is refused.
std::optional<std::string> SaveFolder(const ConfigFile& config, const char* key, const std::string& picked,
                                      MessageSink& messages) {
    if (picked.empty())
        return std::nullopt;
    const std::string value = picked.ends_with('/') ? picked : picked + '/';
    // Length is tested first, so an overlong value never reaches Write and the stored key stays as
    // it was.
    const char* refusal = value.size() > kMaxValue    ? kPathTooLong
                          : !config.Write(key, value) ? kPathNotSaved
                                                      : nullptr;
    if (refusal) {
        messages.Show(refusal, MessageIcon::Warning, MessageButtons::Ok);
        return std::nullopt;
    }
    return value;
}

} // namespace ivr::tools
