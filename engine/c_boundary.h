// SPDX-License-Identifier: Apache-2.0
// The C boundary: each exported function, and each engine thread's handling
// of work that may throw, runs through ResultOf, so no exception leaves the
// library and ends the host program. Every exception becomes a result code:
// the engine's own error its code, no memory LC_ERR_NO_MEMORY, a refused
// system resource (a thread that cannot start: std::system_error)
// LC_ERR_SYSTEM, anything else LC_ERR_INTERNAL; the last two also print a
// debug line naming the failure. Any thread; the tick never gets here with
// an exception (its commands report codes).
#pragma once

#include <exception>
#include <new>
#include <system_error>

#include "debug_output.h"
#include "engine_error.h"
#include "linecard.h"

namespace lc::engine {

template <class Body> uint32_t ResultOf(Body&& body) noexcept {
    try {
        return body();
    } catch (const EngineError& e) {
        return e.code;
    } catch (const std::bad_alloc&) {
        return LC_ERR_NO_MEMORY;
    } catch (const std::system_error& e) {
        platform::DebugLine("ERROR: %s (%d).", e.what(), e.code().value());
        return LC_ERR_SYSTEM;
    } catch (const std::exception& e) {
        platform::DebugLine("ERROR: %s.", e.what());
        return LC_ERR_INTERNAL;
    } catch (...) {
        platform::DebugLine("ERROR: unknown exception.");
        return LC_ERR_INTERNAL;
    }
}

} // namespace lc::engine
