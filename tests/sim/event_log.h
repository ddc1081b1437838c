// SPDX-License-Identifier: Apache-2.0
// event_log.h: an EventSink that keeps the event lines for the tests.
#ifndef SIM_TEST_EVENT_LOG_H
#define SIM_TEST_EVENT_LOG_H

#include "port_model.h"

#include <algorithm>
#include <string>
#include <vector>

namespace simtest {

struct EventLog final : sim::EventSink {
    void emit(const std::string& line) override { lines.push_back(line); }
    bool has(const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::vector<std::string> lines;
};

} // namespace simtest

#endif
