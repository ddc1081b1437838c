// SPDX-License-Identifier: Apache-2.0
#include "json_text.h"

#include "call_log_print.h"

namespace ivr {

// Builds JSON by appending text: strings are made printable, then quoted, and Text and Number both
// end in Raw, which alone places the commas.
std::string JsonString(const std::string& bytes) {
    std::string out = "\"";
    for (const char ch : VisibleText(bytes)) {
        // Backslashes that VisibleText put in are escaped too, so its \x01 comes out as \\x01.
        if (ch == '"' || ch == '\\')
            out += '\\';
        out += ch;
    }
    return out + "\"";
}

JsonObject& JsonObject::Raw(const std::string& name, const std::string& json) {
    members_ += (members_.empty() ? "" : ",") + JsonString(name) + ":" + json;
    return *this;
}

JsonObject& JsonObject::Text(const std::string& name, const std::string& value) {
    return Raw(name, JsonString(value));
}

JsonObject& JsonObject::Number(const std::string& name, int64_t value) {
    return Raw(name, std::to_string(value));
}

} // namespace ivr
