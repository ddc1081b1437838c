// SPDX-License-Identifier: Apache-2.0
#include "port_tree.h"

#include <algorithm>

#include "service_names.h"

namespace ivr {

namespace {

// Edits and labels one port's menu tree, kept as a flat vector whose structure lies in the keys:
// "12" hangs under "1", and "0" is the root. The vector must stay sorted by key, which puts the
// root at index 0 and each parent before its descendants; ModifyEntry relies on both. AddEntry and
// DeleteEntry speak to the operator through the MessageSink, while ModifyEntry only returns false.
bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool IsServiceName(const std::string& v) {
    return v == kServiceVoiceMail || v == kServiceQuiz || v == kServiceSwitchOver;
}

// Removes every entry, other than the one with key `keep`, whose key begins with `prefix`.
void RemoveSubtree(PortTree& tree, const std::string& prefix, const std::string& keep) {
    std::erase_if(tree, [&](const TreeEntry& e) { return e.key != keep && StartsWith(e.key, prefix); });
}

} // namespace

void SortTree(PortTree& tree) {
    // Plain text order, not numeric: "1", "11", "12", "2".
    std::sort(tree.begin(), tree.end(), [](const TreeEntry& a, const TreeEntry& b) { return a.key < b.key; });
}

bool IsWellFormedKey(const std::string& key) {
    if (key == "0")
        return true;
    if (key.empty() || key.size() > kMaxKeyLength)
        return false;
    return std::all_of(key.begin(), key.end(), [](char c) { return c >= '1' && c <= '9'; });
}

std::size_t NormaliseTree(PortTree& tree) {
    const std::size_t before = tree.size();
    std::erase_if(tree, [](const TreeEntry& e) { return !IsWellFormedKey(e.key); });
    // The sort is stable and unique keeps the first of equal keys, so of two entries with the same
    // key the one that came first in the input survives.
    std::stable_sort(tree.begin(), tree.end(),
                     [](const TreeEntry& a, const TreeEntry& b) { return a.key < b.key; });
    tree.erase(std::unique(tree.begin(), tree.end(),
                           [](const TreeEntry& a, const TreeEntry& b) { return a.key == b.key; }),
               tree.end());
    return before - tree.size();
}

bool AddEntry(PortTree& tree, const TreeEntry& entry, MessageSink& messages) {
    if (FindEntry(tree, entry.key) != kNoEntry) {
        messages.Show("The key is exist,Please rechoose!", MessageIcon::Information, MessageButtons::Ok);
        return false;
    }
    tree.push_back(entry);
    SortTree(tree);
    return true;
}

bool DeleteEntry(PortTree& tree, const std::string& key, MessageSink& messages) {
    if (key == "0") {
        messages.Show("Can not delete the root!", MessageIcon::Warning, MessageButtons::Ok);
        return false;
    }
    if (messages.Show("Are you sure want to delete?", MessageIcon::Question, MessageButtons::OkCancel) !=
        MessageAnswer::Ok)
        return false;
    const std::size_t at = FindEntry(tree, key);
    if (at == kNoEntry)
        return false;
    tree.erase(tree.begin() + static_cast<std::ptrdiff_t>(at));
    // The descendants go too, since they would have no parent: deleting "12" also removes "121"
    // and "1234".
    RemoveSubtree(tree, key, {});
    return true;
}

bool ModifyEntry(PortTree& tree, std::size_t index, const TreeEntry& entry) {
    const bool becomesService = entry.type != kServiceNormal;
    // An empty key means the root, whatever index says. As a service it can have no children, so
    // everything after entry 0 is cut off.
    if (entry.key.empty()) {
        if (tree.empty())
            return false;
        tree[0].value = entry.value;
        tree[0].type = entry.type;
        if (becomesService)
            tree.resize(1);
        return true;
    }
    if (index >= tree.size())
        return false;
    const std::string oldKey = tree[index].key;
    if (entry.key == oldKey) {
        tree[index].value = entry.value;
        tree[index].type = entry.type;
    } else {
        if (FindEntry(tree, entry.key) != kNoEntry)
            return false;
        tree[index].key = entry.key;
        tree[index].value = entry.value;
        tree[index].type = entry.type;
        // Descendants follow the rename: moving "12" to "3" turns "121" into "31". They sort after
        // their parent, so the search can start at index + 1. The new keys may break the order,
        // hence the sort.
        for (std::size_t i = index + 1; i < tree.size(); ++i)
            if (StartsWith(tree[i].key, oldKey))
                tree[i].key = entry.key + tree[i].key.substr(oldKey.size());
        SortTree(tree);
    }
    // A service node has no submenu, so its descendants are removed while the node itself is kept.
    if (becomesService)
        RemoveSubtree(tree, entry.key, entry.key);
    return true;
}

std::size_t FindEntry(const PortTree& tree, const std::string& key) {
    for (std::size_t i = 0; i < tree.size(); ++i)
        if (tree[i].key == key)
            return i;
    return kNoEntry;
}

bool IsGuarded(const std::string& value) {
    return !value.empty() && value.back() == kGuardMarker;
}

std::string EntryLabel(const TreeEntry& entry) {
    const bool guarded = IsGuarded(entry.value);
    const std::string value = guarded ? entry.value.substr(0, entry.value.size() - 1) : entry.value;
    std::string name;
    if (IsServiceName(value)) {
        name = value;
    } else {
        const auto slash = value.rfind('/');
        name = slash == std::string::npos ? value : value.substr(slash + 1);
        // Cuts a four-character ending such as ".wav", so "/p/menu.wav" shows as "menu"; a shorter
        // name becomes empty.
        name.resize(name.size() >= 4 ? name.size() - 4 : 0);
    }
    const std::string mark = guarded ? "@ " : "";
    if (entry.key == "0")
        return guarded ? mark + "0" + name : " " + name;
    if (entry.key.size() <= 1)
        return mark + entry.key + " " + name;
    // Only the last digit is shown for deeper nodes: key "12" with menu.wav reads " 2 menu", or "@
    // 2 menu" when guarded.
    return (guarded ? mark : " ") + std::string(1, entry.key.back()) + " " + name;
}

} // namespace ivr
