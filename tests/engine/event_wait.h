// SPDX-License-Identifier: Apache-2.0
// Polling with a generous bound for tests that run the engine's threads.
#pragma once

#include <chrono>
#include <thread>

namespace lc::test {

// Polls `done` every millisecond for up to 10 s; returns its last answer.
template <class F> bool WaitFor(F&& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace lc::test
