// SPDX-License-Identifier: Apache-2.0
// The folder keys the operator's tools write: "REC_MSG_SAVE_PATH" and
// "RECORDS_SAVE_PATH" of Config.ini, each a folder followed by '/', so a
// file name can be appended to it directly.
#pragma once

#include <optional>
#include <string>

#include "config_file.h"
#include "messages.h"

namespace ivr::tools {

// Writes the picked folder (with a trailing '/') under `key` and returns the
// value written. Refuses, with a message, a path that reading the key back
// would cut, and tells of a failed write; an empty pick (cancelled) changes
// nothing without a message.
std::optional<std::string> SaveFolder(const ConfigFile& config, const char* key, const std::string& picked,
                                      MessageSink& messages);

} // namespace ivr::tools
