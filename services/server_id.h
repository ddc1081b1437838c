// SPDX-License-Identifier: Apache-2.0
// This server's id among several that share a call log and a messages
// folder ("Server_Id", default the host name), and the tag it gives the
// names of the messages it records there.
//
// Threads: any.
#pragma once

#include <optional>
#include <string>

#include "config_file.h"

namespace ivr {

// `setting` when it is a valid server id (1 to 63 of A-Z a-z 0-9 . _ -), the
// host name without its domain when it is empty; nullopt with `error` set
// otherwise.
std::optional<std::string> ServerId(const std::string& setting, std::string& error);

// "@<server id>" when the call log is shared (Call_Log_Url set), else empty.
// It goes between the caller's number and the time of a message's name
// ("5551234@ivr-a0502140307.wav"): servers recording the same caller in the
// same second never pick the same name, and the name keeps its number and
// time where the Recording Messages dialog reads them.
std::string MessageServerTag(const ConfigFile& config);

} // namespace ivr
