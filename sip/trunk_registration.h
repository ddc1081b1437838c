// SPDX-License-Identifier: Apache-2.0
// trunk_registration.h: linecard-sip registered at a SIP trunk (RFC 3261
// §10) with libre's sipreg: digest authentication on 401/407, the binding
// refreshed before it expires (libre refreshes at 90 % of the expiry the
// registrar granted), and after a failure a new registration after a
// back-off of 1, 2, 4 ... 256 s, then every 300 s. Each state change is
// logged (never the password) and kept in a TrunkStatus for the control
// socket's `status`.
//
// Threads: TrunkRegistration belongs to the SIP thread (libre's loop) from
// start() to its destruction; TrunkStatus may be read from any thread.
#ifndef SIP_TRUNK_REGISTRATION_H
#define SIP_TRUNK_REGISTRATION_H

#include <mutex>
#include <optional>
#include <string>

// After the standard headers: libre's define names they use.
#include "re_ref.h"
#include "trunk_account.h"

namespace sipcard {

// Seconds before the next registration after `failures` failures in a row (>= 1).
uint32_t retry_delay_s(int failures);

class TrunkStatus {
  public:
    enum class State { Registering, Registered, Failed, Unregistered };
    struct Snapshot {
        State state = State::Registering;
        uint32_t expires_s = 0;     // granted by the registrar, while registered
        uint32_t registrations = 0; // 2xx answers so far, refreshes included
        int failures = 0;           // in a row
        std::string last;           // the last answer or error ("200 OK", "503 Service Unavailable")
    };

    explicit TrunkStatus(std::string aor) : aor_(std::move(aor)) {}
    void update(const Snapshot& snapshot);
    Snapshot snapshot() const;
    // "trunk sip:USER@HOST state=registered expires=60 registrations=2 failures=0 last=200 OK"
    std::string describe() const;

  private:
    const std::string aor_;
    mutable std::mutex mutex_; // guards snapshot_
    Snapshot snapshot_;
};

class TrunkRegistration {
  public:
    // The account and status outlive the registration.
    TrunkRegistration(struct sip* sip, const TrunkAccount& account, TrunkStatus& status);
    // Removes the binding when one is held (REGISTER with Expires: 0; libre
    // finishes it before sip_close's exit handler runs).
    ~TrunkRegistration();
    TrunkRegistration(const TrunkRegistration&) = delete;
    TrunkRegistration& operator=(const TrunkRegistration&) = delete;

    // Sends the first REGISTER; false and error when libre refuses it.
    bool start(std::string& error);

  private:
    int send();
    void failed(const std::string& why);
    static void on_response(int err, const sip_msg* msg, void* arg);
    static void on_retry(void* arg);

    struct sip* sip_;
    const TrunkAccount& account_;
    TrunkStatus& status_;
    TrunkStatus::Snapshot now_;
    ReRef<sipreg> reg_;
    tmr retry_{};
};

} // namespace sipcard

#endif
