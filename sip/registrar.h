// SPDX-License-Identifier: Apache-2.0
// registrar.h: where each telephone set's phone can be reached: one contact
// per extension of the users file, from its last REGISTER (RFC 3261 §10.3),
// until it expires or the phone removes it. The digest check comes first
// (digest_auth.h); the registrar only keeps the bindings.
//
// Expiry: the contact's expires parameter, else the Expires header, else
// kDefaultExpires; above max_expires it is cut to max_expires; below
// min_expires (but not 0) it is refused with 423 and Min-Expires; 0 removes.
//
// Threads: the SIP thread only.
#ifndef SIP_REGISTRAR_H
#define SIP_REGISTRAR_H

#include "users_file.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace sipcard {

struct Binding {
    std::string contact; // the URI INVITEs and NOTIFYs go to
    uint64_t expires_at_ms = 0;
};

class Registrar {
  public:
    static constexpr uint32_t kDefaultExpires = 3600;

    Registrar(const UsersFile& users, uint32_t min_expires = 30, uint32_t max_expires = 3600);

    struct Request {
        std::string_view extension;
        std::string_view contact;        // the Contact URI; empty: none (a query)
        bool wildcard = false;           // "Contact: *"
        std::optional<uint32_t> expires; // from the contact or the Expires header
        uint64_t now_ms = 0;
    };
    struct Reply {
        uint16_t code = 200;
        const char* reason = "OK";
        uint32_t expires = 0;     // granted, with 200 and a contact
        uint32_t min_expires = 0; // with 423
        bool bound = false;       // a contact is now registered (new or refreshed)
    };
    // An authenticated REGISTER for `extension`.
    Reply update(const Request& request);

    // The live binding of an extension, null when none.
    const Binding* find(std::string_view extension, uint64_t now_ms) const;

  private:
    const UsersFile& users_;
    uint32_t min_expires_;
    uint32_t max_expires_;
    std::map<std::string, Binding, std::less<>> bindings_;
};

} // namespace sipcard

#endif
