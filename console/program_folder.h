// The program folder: --home DIR, else $IVRDESK_HOME, else the folder of the
// running executable; always with a trailing '/'.
#pragma once

#include <optional>
#include <string>

namespace ivr {

std::string ProgramFolder(const std::optional<std::string>& home);

} // namespace ivr
