// SPDX-License-Identifier: Apache-2.0
// The installation every end-to-end test starts from: one prompt tone per
// prompt of the services, a template tree that reaches every service, the
// Config.ini keys, three quiz topics, a user-ID list and extension numbers.
//
// Template tree (keys from the root):
//   0 root           1 n1      11 n11
//   2 English_Training (quiz)  3 Recording_Message (voice mail)
//   4 Switches_Over            5 n5, guarded by the caller check
// Quiz answers: topic 1 '1', topic 2 '2', topic 3 '3'.
// User IDs: 5551234 and 5550001. Extensions: "21" on every FXS port given.
#pragma once

#include <map>
#include <string>

#include "rig.h"

namespace e2e {

inline constexpr const char* kListedCaller = "5551234";
inline constexpr const char* kOtherListed = "5550001";
inline constexpr const char* kUnlistedCaller = "5559876";
inline constexpr const char* kExtension = "21";

// Writes prompts and settings into the rig; `fxsPorts` are the 1-based port
// numbers that get extension numbers (the first gets kExtension, the next
// "22", ...).
void Install(Rig& rig, const std::vector<int>& fxsPorts = {});

// Rings FXO channel `ch` with caller `number`, enters the voice mail (key 3)
// and starts a recording (key 9); the message path the console named, or
// empty (with the failure recorded in the test) when it did not start.
std::string StartRecording(Rig& rig, int ch, const std::string& number, const std::string& heardName);

} // namespace e2e
