// SPDX-License-Identifier: Apache-2.0
// CallSpill: finished calls that the call log could not take yet, kept in a
// file beside it ("calls.db.pending") once the writer's queue in memory is
// full, and across a restart. One line per call, every field percent-encoded,
// so any byte of a caller's texts survives.
//
// Bounded: past kLimitBytes a call is refused (the writer counts and logs
// what it had to drop).
//
// Threads: the call log writer's thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "call_record.h"

namespace ivr {

// One call as a line without its LF, and back (nullopt for a damaged line).
std::string EncodeCall(const CallRecord& record);
std::optional<CallRecord> DecodeCall(const std::string& line);

class CallSpill {
  public:
    static constexpr uint64_t kLimitBytes = 8 * 1024 * 1024;

    explicit CallSpill(std::string path) : path_(std::move(path)) {}
    const std::string& Path() const { return path_; }

    // Appends the call; false with `error` set when the file is full or
    // cannot be written.
    bool Append(const CallRecord& record, std::string& error);
    // The calls kept, oldest first; `damaged` counts lines that did not
    // decode. nullopt with `error` set when the file cannot be read.
    std::optional<std::vector<CallRecord>> Load(int& damaged, std::string& error);
    // Keeps only `rest` (all calls written: the file goes).
    bool Replace(const std::vector<CallRecord>& rest, std::string& error);
    bool Empty() const;

  private:
    const std::string path_;
};

} // namespace ivr
