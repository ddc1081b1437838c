// SPDX-License-Identifier: Apache-2.0
// Replacing a whole file at once: the content goes to a temporary file beside
// `path` (same folder, so the rename cannot cross file systems), is synced, and
// is renamed over `path`. A failure at any step removes the temporary file and
// leaves the old file as it was; a crash leaves the old or the new file whole.
// The new file keeps the old file's permission bits (0640 for a new file:
// settings name where personal data lies) and, written by root, its owner.
//
// Threads: any thread; concurrent writers of one file are not serialised.
#pragma once

#include <string>

namespace lc::ini {

// False when the temporary file cannot be made or written, or the rename fails.
bool ReplaceFile(const std::string& path, const std::string& content);

} // namespace lc::ini
