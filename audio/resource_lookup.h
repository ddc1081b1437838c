// SPDX-License-Identifier: Apache-2.0
// Finding a resource in a module's resource table (linecard.h ResourceModule).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "linecard.h"

namespace lc::audio {

// The bytes of the entry whose id matches `id` in its low 16 bits and whose
// type name equals `type` without regard to ASCII case; the first match wins.
// Nothing for a null module or type, or no match. The bytes stay owned by
// the module.
std::optional<std::span<const uint8_t>> FindResource(const ResourceModule* module, unsigned int id,
                                                     const char* type);

} // namespace lc::audio
