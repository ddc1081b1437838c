// SPDX-License-Identifier: Apache-2.0
#include "typed_text.h"

namespace ivr {

namespace {
// Decides whether typed text may be stored, one function per kind of field, each giving the
// message to show or an empty string. IDs, extension numbers and paths share a single test, for a
// CR or LF anywhere in the text; empty text passes it.
bool HasLineBreak(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
}
} // namespace

std::string UserIdRefusal(const std::string& id) {
    return HasLineBreak(id) ? "A user ID must be one line: please remove the line break!" : "";
}

std::string AnswerRefusal(const std::string& answer) {
    // The length is tested first, so an empty answer and "10" are both refused.
    const bool oneKey = answer.size() == 1 &&
                        ((answer[0] >= '0' && answer[0] <= '9') || answer[0] == '*' || answer[0] == '#');
    return oneKey ? "" : "The answer must be one key: 0 to 9, * or #!";
}

std::string ExtensionRefusal(const std::string& number) {
    return HasLineBreak(number) ? "An extension number must be one line: please remove the line break!" : "";
}

std::string WavePathRefusal(const std::string& path) {
    return HasLineBreak(path) ? "A wave file path must be one line: please remove the line break!" : "";
}

std::string MissingWaveText(const std::string& path) {
    return "The wave file is missing: " + path;
}

} // namespace ivr
