// SPDX-License-Identifier: Apache-2.0
// Module resource lookup (see resource_lookup.h).
#include "resource_lookup.h"

#include <strings.h>

namespace lc::audio {

std::optional<std::span<const uint8_t>> FindResource(const ResourceModule* module, unsigned int id,
                                                     const char* type) {
    // A null table with count 0 is simply empty and falls through to "no match".
    if (module == nullptr || type == nullptr || (module->entries == nullptr && module->count != 0))
        return {};
    for (size_t i = 0; i < module->count; ++i) {
        const ResourceEntry& e = module->entries[i];
        // Ids 0x10005 and 5 match, as only the low 16 bits count.
        if ((e.id & 0xFFFF) != (id & 0xFFFF) || e.type == nullptr || ::strcasecmp(e.type, type) != 0)
            continue;
        // A malformed match ends the search; later duplicates are not tried. An empty entry
        // returns an empty span, which differs from nothing.
        if (e.data == nullptr && e.size != 0)
            return {};
        return std::span<const uint8_t>(e.data, e.size);
    }
    return {};
}

} // namespace lc::audio
