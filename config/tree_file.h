// SPDX-License-Identifier: Apache-2.0
// The service-tree file (its path is Config.ini "CONFIG_FILE_PATH"): sections
// of "key=value" lines under "[Template] " and "[FXO%d]" headers, CR LF line
// ends, read and written line by line.
// Threads: start-up and the window thread.
#pragma once

#include <string>
#include <vector>

#include "config_file.h"
#include "port_tree.h"

namespace ivr {

// Reads the first section whose header, with every blank removed, equals
// `header` byte for byte ("[Template]" or "[FXO3]"). Entry lines are split at
// the first '=' and kept exactly as read; lines without '=' are skipped; the
// tree is sorted. Not found (no file, no section): the tree is left as it was.
// An entry whose key is not a tree key ("0", or keys 1-9 below the root; an
// empty key would sort before "0" and take the root's place) is left out and
// described in `ignored` as "FILE line N: ignored entry 'TEXT'".
bool LoadSection(const ConfigFile& config, const std::string& header, PortTree& tree,
                 std::vector<std::string>* ignored = nullptr);

// Whether `key` can name a node: "0" or one or more of the keys 1-9.
bool IsTreeKey(const std::string& key);

// Why LoadSection found no "[Template]": the errno text of the failed open,
// or "no section [Template]". Call it after a failed load.
std::string WhyNoTemplate(const ConfigFile& config);

// portIndex 0 writes the template and creates the file anew; portIndex n >= 1
// appends the section "[FXO<n>]". `portType` is the port's type ("FXS" ports
// never get a section). False when nothing was written.
bool SaveSection(const ConfigFile& config, int portIndex, const std::string& portType, const PortTree& tree);

} // namespace ivr
