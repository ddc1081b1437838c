// SPDX-License-Identifier: Apache-2.0
// The items of the Options dialog's tree control, as a pure function of a
// port's tree, so that item i always belongs to entry i.
//
// Threads: any; no state.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "port_tree.h"

namespace ivr {

// Marks the label of an entry whose parent entry is missing (a hand-edited
// file with "12" but no "1"): the item is hung under the root so that every
// entry has its item, and the operator sees it must be moved or deleted.
inline constexpr const char* kMisplacedMark = "  (no parent)";

struct TreeItem {
    std::string label;
    int parent = -1;          // index of the parent item; -1 for the root
    bool misplaced = false;   // its parent entry is missing: shown under the root
    bool missingFile = false; // a menu node whose wave file does not exist
};

struct TreeItems {
    bool rootMissing = false;    // entry 0 is not the root: nothing is shown
    std::vector<TreeItem> items; // item i belongs to entry i of the tree
};

// Builds the items of `tree` (sorted, unique keys): the root is the only
// top-level item; a node hangs under the item of its parent entry, or under the
// root with kMisplacedMark when that entry is missing. `fileExists` tells
// whether a menu node's wave file exists.
TreeItems ShowPortTree(const PortTree& tree, const std::function<bool(const std::string&)>& fileExists);

// The wave path a menu node plays, or empty for a service node.
std::string NodeWavePath(const std::string& value);

} // namespace ivr
