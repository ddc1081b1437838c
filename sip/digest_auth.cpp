// SPDX-License-Identifier: Apache-2.0
// digest_auth.cpp: nonces, the digest check and the count of wrong answers.
#include "digest_auth.h"

#include "re_ref.h"

#include <sys/random.h>

#include <cstdio>

namespace sipcard {

namespace {

// Issues digest challenges and judges the answers, using two maps: outstanding nonces and failures
// per user. check runs its tests in a fixed order, from lockout through parsing, user, realm and
// nonce to the digest itself, and the first one that fails decides the verdict. challenge prunes
// and fills the nonce map, while wrong, locked_out and an accepted answer update the failure map.
// Ages are unsigned differences from the caller's now_ms, so that clock must not run backwards.
std::string_view view(const pl& p) {
    return {p.p != nullptr ? p.p : "", p.l};
}

pl pl_of(std::string_view s) {
    return {s.data(), s.size()};
}

} // namespace

std::string random_nonce() {
    uint8_t bytes[16] = {};
    size_t got = 0;
    // getrandom may return fewer bytes than asked or fail when interrupted by a signal, so the
    // loop goes on until all 16 are filled.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0)
            got += static_cast<size_t>(n);
    }
    std::string out;
    char hex[3];
    for (const uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        out += hex;
    }
    return out;
}

DigestAuth::DigestAuth(DigestOptions options, KeyLookup keys, NonceSource nonces)
    : options_(std::move(options)), keys_(std::move(keys)),
      nonces_(nonces ? std::move(nonces) : NonceSource(random_nonce)) {}

std::string DigestAuth::challenge(uint64_t now_ms, bool stale) {
    // Expired nonces go first, so a live one is evicted only when kMaxNonces unexpired ones
    // remain.
    for (auto it = issued_.begin(); it != issued_.end();)
        it = now_ms - it->second.issued_ms > options_.nonce_lifetime_ms ? issued_.erase(it) : std::next(it);
    while (issued_.size() >= kMaxNonces) {
        auto oldest = issued_.begin();
        for (auto it = issued_.begin(); it != issued_.end(); ++it)
            if (it->second.issued_ms < oldest->second.issued_ms)
                oldest = it;
        issued_.erase(oldest);
    }
    const std::string nonce = nonces_();
    // Starting at 0 makes 1 the lowest nonce count that check takes.
    issued_[nonce] = Nonce{now_ms, 0};
    return "Digest realm=\"" + options_.realm + "\", nonce=\"" + nonce + "\", algorithm=MD5, qop=\"auth\"" +
           (stale ? ", stale=true" : "");
}

bool DigestAuth::locked_out(std::string_view user, uint64_t now_ms) {
    const auto it = failures_.find(user);
    if (it == failures_.end())
        return false;
    // The time runs from the last counted failure. Attempts refused during a lockout do not extend
    // it, because check returns before it reaches wrong.
    if (now_ms - it->second.last_ms > options_.failure_memory_ms) {
        failures_.erase(it);
        return false;
    }
    return it->second.count >= options_.max_failures;
}

DigestAuth::Outcome DigestAuth::wrong(std::string_view user, const std::string& what, uint64_t now_ms) {
    if (failures_.size() >= kMaxUsersFailing && failures_.find(user) == failures_.end())
        failures_.erase(failures_.begin());
    Failures& f = failures_[std::string(user)];
    // A new entry starts at 0, so with max_failures 3 the first two wrong answers bring a new
    // challenge and the third brings Forbidden.
    f.count += 1;
    f.last_ms = now_ms;
    const std::string count =
        " (" + std::to_string(f.count) + " of " + std::to_string(options_.max_failures) + ")";
    if (f.count >= options_.max_failures)
        return {Verdict::Forbidden, {}, what + count + ", refused"};
    return {Verdict::Challenge, challenge(now_ms, false), what + count};
}

DigestAuth::Outcome DigestAuth::check(std::string_view user, std::string_view authorization,
                                      std::string_view method, uint64_t now_ms) {
    // Tested before the credentials, so even a correct password is refused during a lockout.
    if (locked_out(user, now_ms))
        return {Verdict::Forbidden, {}, "too many wrong passwords, refused"};
    // Not counted as a failure, since a client normally sends its first request without
    // credentials.
    if (authorization.empty())
        return {Verdict::Challenge, challenge(now_ms, false), "no credentials"};
    httpauth_digest_resp resp{};
    const pl header = pl_of(authorization);
    if (httpauth_digest_response_decode(&resp, &header) != 0)
        return wrong(user, "unreadable credentials", now_ms);
    if (view(resp.username) != user)
        return {Verdict::Forbidden, {}, "credentials of another user"};
    if (view(resp.realm) != options_.realm)
        return {Verdict::Challenge, challenge(now_ms, false), "credentials for another realm"};
    const auto nonce = issued_.find(view(resp.nonce));
    // The age is tested again because expired nonces stay in the map until the next challenge
    // prunes them.
    if (nonce == issued_.end() || now_ms - nonce->second.issued_ms > options_.nonce_lifetime_ms)
        return {Verdict::Challenge, challenge(now_ms, true), "unknown or expired nonce"};
    const bool with_qop = pl_isset(&resp.qop);
    if (with_qop && view(resp.qop) != "auth")
        return wrong(user, "unsupported qop", now_ms);
    // The nonce count is hexadecimal: "0000000a" is 10.
    const uint32_t count = with_qop ? pl_x32(&resp.nc) : 0;
    if (with_qop && count <= nonce->second.last_count)
        return {Verdict::Challenge, challenge(now_ms, true), "nonce count replayed"};
    const auto* key = keys_(user);
    const pl met = pl_of(method);
    // The null test must come first, as key->data() is evaluated only when a key exists.
    if (key == nullptr || httpauth_digest_response_auth(&resp, &met, key->data()) != 0)
        return wrong(user, key == nullptr ? "unknown user" : "wrong password", now_ms);
    // Stored only after the digest matched, so a request with a wrong digest does not use up
    // counts of this nonce.
    nonce->second.last_count = count;
    failures_.erase(std::string(user));
    return {Verdict::Accepted, {}, "accepted"};
}

} // namespace sipcard
