// SPDX-License-Identifier: Apache-2.0
// One at-once write of a Config.ini key that tells the operator when it fails.
#pragma once

#include <string>

#include "config_file.h"
#include "messages.h"

namespace ivr {

inline bool WriteSetting(const ConfigFile& config, MessageSink& messages, const std::string& key,
                         const std::string& value) {
    if (config.Write(key, value))
        return true;
    messages.Show("Cannot save \"" + key + "\" in " + config.Path() + "!", MessageIcon::Warning,
                  MessageButtons::Ok);
    return false;
}

} // namespace ivr
