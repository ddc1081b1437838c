// SPDX-License-Identifier: Apache-2.0
#include "tree_items.h"

#include "service_names.h"

namespace ivr {

// Turns a port's sorted tree into display items, one per entry and in the same order, and finds
// which wave file a value names. A guarded value loses its last character first, and service names
// give an empty path, so ShowPortTree never looks for a file on their account.
std::string NodeWavePath(const std::string& value) {
    const std::string v = IsGuarded(value) ? value.substr(0, value.size() - 1) : value;
    if (v == kServiceVoiceMail || v == kServiceQuiz || v == kServiceSwitchOver)
        return {};
    return v;
}

TreeItems ShowPortTree(const PortTree& tree, const std::function<bool(const std::string&)>& fileExists) {
    TreeItems out;
    if (tree.empty())
        return out;
    if (tree[0].key != "0") {
        out.rootMissing = true;
        return out;
    }
    out.items.reserve(tree.size());
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const TreeEntry& e = tree[i];
        TreeItem item;
        item.label = EntryLabel(e);
        const std::string wave = NodeWavePath(e.value);
        item.missingFile = !wave.empty() && !fileExists(wave);
        if (i > 0) {
            // The parent's key is the key without its last digit: "12" hangs under "1", and "3"
            // under "0".
            const std::string parentKey = e.key.size() == 1 ? "0" : e.key.substr(0, e.key.size() - 1);
            const std::size_t p = FindEntry(tree, parentKey);
            // A parent must also come earlier in the list, because the dialog creates the items in
            // order and looks the parent up among those already made.
            item.misplaced = p == kNoEntry || p >= i;
            item.parent = item.misplaced ? 0 : static_cast<int>(p);
            if (item.misplaced)
                item.label += kMisplacedMark;
        }
        out.items.push_back(std::move(item));
    }
    return out;
}

} // namespace ivr
