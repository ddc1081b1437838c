// SPDX-License-Identifier: Apache-2.0
// The service tree of one port: a flat list of entries sorted by key.
//
// Keys: the root is "0"; the children of the root are "1" to "9"; the
// children of a node k (not the root) are k followed by "1" to "9". Values:
// a prompt's wave path or a service name, either optionally ending in '@'
// (guarded by the caller check). Entries stay sorted by key in plain byte
// order, so the root is entry 0 of a well-formed tree and every node comes
// before its subtree.
//
// Threads: the editing operations run on the window thread on the dialog's
// own copies; the console's live trees are replaced whole (see CallCenter).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "messages.h"

namespace ivr {

struct TreeEntry {
    std::string type;  // service shown when last edited; empty when read from the file
    std::string key;   // DTMF keys from the root
    std::string value; // wave path or service name, optional '@' at the end

    bool operator==(const TreeEntry&) const = default;
};

using PortTree = std::vector<TreeEntry>;

// 257 trees: index 0 the template, index n port n (channel n - 1).
inline constexpr int kTrees = 257;
using TreeSet = std::array<PortTree, kTrees>;

// Index returned by FindEntry when no entry has the key.
inline constexpr std::size_t kNoEntry = 999;

// Sorts by key in ascending byte order.
void SortTree(PortTree& tree);

// Longest key kept: the keys of 32 levels below the root.
inline constexpr std::size_t kMaxKeyLength = 32;
// "0", or 1 to kMaxKeyLength characters of "1" to "9".
bool IsWellFormedKey(const std::string& key);
// Makes a tree read from a hand-edited file well formed: drops ill-formed
// keys and every later entry of a repeated key (the first as read wins), and
// sorts. Returns the number of entries dropped.
std::size_t NormaliseTree(PortTree& tree);

// Adds the entry unless its key exists ("The key is exist,Please rechoose!").
bool AddEntry(PortTree& tree, const TreeEntry& entry, MessageSink& messages);

// Removes the entry and its subtree after the operator confirms; the root is
// refused with "Can not delete the root!".
bool DeleteEntry(PortTree& tree, const std::string& key, MessageSink& messages);

// Changes the entry at index (an empty new key changes the root). A new key
// moves the subtree along; a type other than "Normal" drops the subtree.
bool ModifyEntry(PortTree& tree, std::size_t index, const TreeEntry& entry);

// Index of the first entry whose key equals `key`, or kNoEntry.
std::size_t FindEntry(const PortTree& tree, const std::string& key);

// The label the tree control shows for an entry: "@ " for a guarded node,
// then "0" for the root (joined to the name), the key for a child of the root
// or " " and the key's last character for a deeper node, then the shown name
// (a service name, or the file name of the path without its last 4 characters).
std::string EntryLabel(const TreeEntry& entry);

// True when the value ends with the caller-check marker.
bool IsGuarded(const std::string& value);

} // namespace ivr
