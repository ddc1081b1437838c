// SPDX-License-Identifier: Apache-2.0
// Waiting in tests for what other threads (workers, engine threads) make true.
#pragma once

#include <chrono>
#include <thread>

namespace ivr::test {

// Asks `done` every `step` for up to 10 s; true as soon as it answers true.
template <typename F> bool PollUntil(F done, std::chrono::milliseconds step) {
    const int tries = static_cast<int>(std::chrono::milliseconds(std::chrono::seconds(10)) / step);
    for (int i = 0; i < tries; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(step);
    }
    return done();
}

} // namespace ivr::test
