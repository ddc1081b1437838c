// The program folder: --home DIR, else $IVRDESK_HOME, else the folder of the
// running executable; always with a trailing '/'.
#pragma once

#include <optional>
#include <string>

namespace ivr {

std::string ProgramFolder(const std::optional<std::string>& home);

// The file name of a path: the text after its last '/'.
std::string FileNameOf(const std::string& path);

} // namespace ivr
