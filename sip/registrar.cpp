// SPDX-License-Identifier: Apache-2.0
// registrar.cpp: the bindings of the sets' phones.
#include "registrar.h"

namespace sipcard {

// Keeps at most one contact per known extension and works out the reply to each REGISTER. update
// sorts a request into removal, query, refusal or binding; find hides bindings whose time has
// passed, though they stay stored until an update replaces or removes them. The users file is held
// by reference and must outlive the registrar.
Registrar::Registrar(const UsersFile& users, uint32_t min_expires, uint32_t max_expires)
    : users_(users), min_expires_(min_expires), max_expires_(max_expires) {}

Registrar::Reply Registrar::update(const Request& request) {
    Reply reply;
    if (users_.find(request.extension) == nullptr)
        return {404, "Not Found"};
    // A wildcard that gives no expiry becomes 3600 here and is therefore refused with 400.
    const uint32_t asked = request.expires.value_or(kDefaultExpires);
    if (request.wildcard) {
        if (asked != 0)
            return {400, "Bad Request"}; // RFC 3261 §10.3 step 6
        bindings_.erase(std::string(request.extension));
        return reply;
    }
    if (request.contact.empty()) { // a query: the current binding, if any
        // find returns only unexpired bindings, so the subtraction cannot wrap; 59,999 ms left is
        // reported as 59.
        if (const Binding* b = find(request.extension, request.now_ms))
            reply.expires = static_cast<uint32_t>((b->expires_at_ms - request.now_ms) / 1000);
        return reply;
    }
    if (asked == 0) {
        bindings_.erase(std::string(request.extension));
        return reply;
    }
    if (asked < min_expires_) {
        reply.code = 423;
        reply.reason = "Interval Too Brief";
        reply.min_expires = min_expires_;
        return reply;
    }
    reply.expires = std::min(asked, max_expires_);
    reply.bound = true;
    bindings_[std::string(request.extension)] =
        Binding{std::string(request.contact), request.now_ms + uint64_t{reply.expires} * 1000};
    return reply;
}

const Binding* Registrar::find(std::string_view extension, uint64_t now_ms) const {
    const auto it = bindings_.find(extension);
    return it == bindings_.end() || it->second.expires_at_ms <= now_ms ? nullptr : &it->second;
}

} // namespace sipcard
