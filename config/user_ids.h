// SPDX-License-Identifier: Apache-2.0
// The user-ID file: one caller number per line (path: Config.ini "Authentica_File").
// Threads: start-up and the window thread.
#pragma once

#include <string>
#include <vector>

namespace ivr {

// Every line without its line end, in file order (an empty line gives an
// empty entry). A missing file or empty path gives an empty list.
std::vector<std::string> LoadUserIds(const std::string& path);

// Creates the file anew with every ID followed by a line end ("\n"); an empty
// list leaves an empty file. IDs holding a line break are refused (false,
// file untouched), since they would read back as other IDs. Replaced
// atomically (temporary file and rename).
bool SaveUserIds(const std::string& path, const std::vector<std::string>& ids);

} // namespace ivr
