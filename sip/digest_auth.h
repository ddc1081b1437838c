// SPDX-License-Identifier: Apache-2.0
// digest_auth.h: the server side of SIP digest authentication (RFC 3261
// §22.4, RFC 2617 with qop "auth" or none, MD5): it issues nonces, checks an
// Authorization header against the user's digest key with libre's digest
// helpers, and counts wrong answers per user.
//
// A nonce is 128 random bits, valid for nonce_lifetime_ms from its issue; an
// expired one is answered by a fresh challenge marked stale (the phone
// retries at once without asking its user). With qop, every nonce count must
// be higher than the last one taken for that nonce (no replays). The
// max_failures-th wrong answer in a row for a user, and every attempt for
// that user within failure_memory_ms of its last failure, get Forbidden (403)
// instead of a new challenge.
//
// Threads: the SIP thread only.
#ifndef SIP_DIGEST_AUTH_H
#define SIP_DIGEST_AUTH_H

#include "users_file.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace sipcard {

struct DigestOptions {
    std::string realm = "linecard";
    uint64_t nonce_lifetime_ms = 300'000;
    int max_failures = 3;
    uint64_t failure_memory_ms = 60'000;
};

class DigestAuth {
  public:
    // The digest key of a user, null when there is no such user.
    using KeyLookup = std::function<const std::array<uint8_t, kDigestKeyBytes>*(std::string_view user)>;
    using NonceSource = std::function<std::string()>;

    enum class Verdict { Accepted, Challenge, Forbidden };
    struct Outcome {
        Verdict verdict = Verdict::Challenge;
        std::string challenge; // the WWW-Authenticate value with Challenge
        std::string why;       // for the log (never a secret): "wrong password (2 of 3)"
    };

    // nonces: where nonces come from (random by default; tests give fixed ones).
    DigestAuth(DigestOptions options, KeyLookup keys, NonceSource nonces = {});

    // A request of `method` from `user` (the identity it claims: the To
    // user of a REGISTER, the From user otherwise) with this Authorization
    // header value (empty when it had none), at `now_ms`.
    Outcome check(std::string_view user, std::string_view authorization, std::string_view method,
                  uint64_t now_ms);

    const DigestOptions& options() const { return options_; }

  private:
    static constexpr size_t kMaxNonces = 256; // the oldest goes first beyond this
    static constexpr size_t kMaxUsersFailing = 256;

    struct Nonce {
        uint64_t issued_ms = 0;
        uint32_t last_count = 0;
    };
    struct Failures {
        int count = 0;
        uint64_t last_ms = 0;
    };

    std::string challenge(uint64_t now_ms, bool stale);
    Outcome wrong(std::string_view user, const std::string& what, uint64_t now_ms);
    bool locked_out(std::string_view user, uint64_t now_ms);

    DigestOptions options_;
    KeyLookup keys_;
    NonceSource nonces_;
    std::map<std::string, Nonce, std::less<>> issued_;
    std::map<std::string, Failures, std::less<>> failures_;
};

// 32 hexadecimal digits from the kernel's random source.
std::string random_nonce();

} // namespace sipcard

#endif
