// SPDX-License-Identifier: Apache-2.0
// set_identity.h: the caller a set's phone is shown when the engine rings
// the set. The caller ID comes from outside (a caller's network or SIP
// headers): nothing of it may shape the INVITE beyond a number and a name.
// The number keeps digits, a leading '+' and '*' ('#' is written %23); the
// name keeps printable ASCII without '"' and '\'; both are cut to the
// engine's record lengths. The result goes into From's display name and URI
// and into P-Asserted-Identity (RFC 3325).
#ifndef SIP_SET_IDENTITY_H
#define SIP_SET_IDENTITY_H

#include <string>
#include <string_view>

namespace sipcard {

struct ShownCaller {
    std::string display; // for a quoted-string; empty when the caller has none
    std::string user;    // the URI's user part; "anonymous" when no number
};

ShownCaller shown_caller(std::string_view number, std::string_view name);

} // namespace sipcard

#endif
