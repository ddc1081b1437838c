// SPDX-License-Identifier: Apache-2.0
// Writing the whole service-tree file at once (the Options dialog's Apply).
//
// Threads: the window thread.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "port_tree.h"

namespace ivr {

// One section to write: port 0 is the template ("[Template] "), port n >= 1
// the FXO port n ("[FXO<n>]").
struct TreeSection {
    int port = 0;
    PortTree tree;
};

// Replaces the file at `path` at once with `sections` in order (each entry as
// "key=value", CR LF line ends), followed by every section of the old file
// whose header, with its blanks removed, `keepOld` accepts, line for line as it
// was. False when the path is empty or the file cannot be replaced; the old
// file is then left as it was.
bool SaveTreeFile(const std::string& path, const std::vector<TreeSection>& sections,
                  const std::function<bool(const std::string& header)>& keepOld);

} // namespace ivr
