// SPDX-License-Identifier: Apache-2.0
// Checks of the texts the operator types in the configuration dialogs, before
// anything is written: each returns the refusal to show, or an empty string
// when the text may be stored.
//
// Threads: any; no state.
#pragma once

#include <string>

namespace ivr {

// A user ID is one line of the user-ID file: no line break.
std::string UserIdRefusal(const std::string& id);
// A quiz answer is one key ("0" to "9", "*" or "#"): the reader of "Topic_%d"
// takes the first character as the answer and the rest as the wave path.
std::string AnswerRefusal(const std::string& answer);
// An extension number is one value of the program profile: no line break.
std::string ExtensionRefusal(const std::string& number);
// A wave path is one value of Config.ini or the tree file: no line break.
std::string WavePathRefusal(const std::string& path);
// What the dialogs say of a wave file that is not there.
std::string MissingWaveText(const std::string& path);

} // namespace ivr
