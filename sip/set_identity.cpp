// SPDX-License-Identifier: Apache-2.0
// set_identity.cpp: the number and name of a caller, made safe for SIP headers.
#include "set_identity.h"

#include "caller_identity.h"

namespace sipcard {

// Copies a caller's number and name character by character through allow-lists, so an unwanted
// character is dropped and the rest still shown.
ShownCaller shown_caller(std::string_view number, std::string_view name) {
    ShownCaller shown;
    size_t digits = 0;
    for (const char c : number) {
        if (digits == kMaxNumberChars)
            break;
        // A plus is kept only before the first kept character: "+1+2" gives "+12".
        const bool plus = c == '+' && digits == 0;
        if ((c >= '0' && c <= '9') || c == '*' || plus)
            shown.user += c;
        else if (c == '#')
            shown.user += "%23";
        else
            continue;
        // Counts kept characters, not bytes written: '#' counts once though it adds three.
        ++digits;
    }
    if (shown.user.empty())
        shown.user = "anonymous";
    for (const char c : name) {
        if (shown.display.size() == kMaxNameChars)
            break;
        if (c >= ' ' && c < 0x7F && c != '"' && c != '\\')
            shown.display += c;
    }
    while (!shown.display.empty() && shown.display.back() == ' ')
        shown.display.pop_back();
    return shown;
}

} // namespace sipcard
