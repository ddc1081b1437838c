// SPDX-License-Identifier: Apache-2.0
// trunk_account.h: the account linecard-sip holds at a SIP trunk: the address
// of record it registers (sip:USER@HOST[:PORT]), the digest user and the
// password, and the host its calls out go to.
//
// Threads: built before the SIP thread starts, read-only afterwards.
#ifndef SIP_TRUNK_ACCOUNT_H
#define SIP_TRUNK_ACCOUNT_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sipcard {

struct TrunkAccount {
    std::string user;      // USER: the contact's user part, the caller of calls out
    std::string host;      // HOST[:PORT]: the registrar, and where calls out go
    std::string auth_user; // digest user name
    std::string password;  // never logged
    uint32_t expires_s = 600;

    std::string aor() const { return "sip:" + user + "@" + host; }
    std::string registrar() const { return "sip:" + host; }
    // Digest credentials for libre (sip_auth_h; arg: the account).
    static int credentials(char** user, char** password, const char* realm, void* arg);
};

// "sip:USER@HOST[:PORT]" with a plain user (letters, digits, "+-._") and a
// host name or IPv4 address; nullopt and error for anything else.
std::optional<TrunkAccount> parse_trunk_uri(std::string_view uri, std::string& error);

// A digest user name goes inside quotes: printable ASCII but quotes and backslashes, 1-64 bytes.
bool valid_auth_user(std::string_view name);

} // namespace sipcard

#endif
