// SPDX-License-Identifier: Apache-2.0
// Error codes raised inside the engine and caught by each exported function.
#pragma once

#include <cstdint>

namespace lc::engine {

struct EngineError {
    uint32_t code; // an LC_ result code (linecard.h) or an errno value
};

} // namespace lc::engine
