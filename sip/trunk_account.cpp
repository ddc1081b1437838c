// SPDX-License-Identifier: Apache-2.0
// trunk_account.cpp: the trunk's address and digest credentials.
#include "trunk_account.h"

#include "re_ref.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace sipcard {

namespace {
// Turns the text of a trunk address into an account and hands its digest credentials to libre.
// parse_trunk_uri() cuts at the first '@' and then at the first colon, checks the pieces in turn
// and stops at the first bad one with a reason in error. The digest user starts out equal to the
// address's user, and the password is left empty.
bool all_of(std::string_view text, std::string_view extra) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [extra](char c) {
        // The cast matters because isalnum is undefined for negative char values.
        return std::isalnum(static_cast<unsigned char>(c)) || extra.find(c) != std::string_view::npos;
    });
}
} // namespace

std::optional<TrunkAccount> parse_trunk_uri(std::string_view uri, std::string& error) {
    const auto refuse = [&](const std::string& why) {
        error = std::string(uri) + ": " + why + " (give sip:USER@HOST[:PORT])";
        return std::nullopt;
    };
    if (!uri.starts_with("sip:"))
        return refuse("not a sip: address");
    const std::string_view rest = uri.substr(4);
    const size_t at = rest.find('@');
    if (at == std::string_view::npos)
        return refuse("no user");
    const std::string_view user = rest.substr(0, at);
    std::string_view host = rest.substr(at + 1);
    if (!all_of(user, "+-._"))
        return refuse("the user may hold letters, digits and + - . _ only");
    const size_t colon = host.find(':');
    if (colon != std::string_view::npos) {
        const std::string port(host.substr(colon + 1));
        char* end = nullptr;
        // The end pointer must reach the terminator, so 5060x is refused; a number too large for
        // long comes back as LONG_MAX and fails the range check.
        const long n = std::strtol(port.c_str(), &end, 10);
        if (port.empty() || *end != '\0' || n < 1 || n > 65535)
            return refuse("a port is from 1 to 65535");
    }
    if (!all_of(host.substr(0, colon), "-."))
        return refuse("the host is a name or an IPv4 address");
    TrunkAccount account;
    account.user = user;
    // The port stays in host, since aor() and registrar() append this field as it is.
    account.host = host;
    account.auth_user = user;
    return account;
}

bool valid_auth_user(std::string_view name) {
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
        // Bytes above 127 fail one of the two comparisons whether char is signed or unsigned.
        return c > ' ' && c < 127 && c != '"' && c != '\\';
    });
}

int TrunkAccount::credentials(char** user, char** password, const char*, void* arg) {
    const auto* account = static_cast<const TrunkAccount*>(arg);
    if (const int err = str_dup(user, account->auth_user.c_str()))
        return err;
    return str_dup(password, account->password.c_str());
}

} // namespace sipcard
