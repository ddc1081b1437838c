// SPDX-License-Identifier: Apache-2.0
// trunk_registration.cpp: REGISTER at the trunk, refreshes and back-off.
#include "trunk_registration.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sipcard {

namespace {
// Keeps an account registered at a trunk and publishes how that goes. start() sends the first
// REGISTER through send(); libre reports each outcome to on_response(), which either records the
// granted expiry or passes the reason to failed(). That arms a timer whose handler, on_retry(),
// calls send() again. The registration changes its own now_ without a lock and copies it whole
// into TrunkStatus, whose mutex lets other threads read a consistent snapshot.
constexpr uint32_t kMaxRetryS = 300;

const char* state_name(TrunkStatus::State state) {
    switch (state) {
    case TrunkStatus::State::Registering:
        return "registering";
    case TrunkStatus::State::Registered:
        return "registered";
    case TrunkStatus::State::Failed:
        return "failed";
    case TrunkStatus::State::Unregistered:
        return "unregistered";
    }
    return "registering";
}

std::string answer_text(const sip_msg* msg) {
    return std::to_string(msg->scode) + " " + std::string(msg->reason.p, msg->reason.l);
}
} // namespace

// The delay doubles with each failure in a row: 1 gives 1 s, 3 gives 4 s, 9 gives 256 s and 10
// gives 300 s. The upper check also keeps the shift within 32 bits.
uint32_t retry_delay_s(int failures) {
    if (failures <= 1)
        return 1;
    if (failures > 9)
        return kMaxRetryS;
    return std::min(kMaxRetryS, 1u << (failures - 1));
}

void TrunkStatus::update(const Snapshot& snapshot) {
    std::lock_guard lock(mutex_);
    snapshot_ = snapshot;
}

TrunkStatus::Snapshot TrunkStatus::snapshot() const {
    std::lock_guard lock(mutex_);
    return snapshot_;
}

std::string TrunkStatus::describe() const {
    // Works on a copy, so the mutex is not held while the text is built.
    const Snapshot s = snapshot();
    return "trunk " + aor_ + " state=" + state_name(s.state) + " expires=" + std::to_string(s.expires_s) +
           " registrations=" + std::to_string(s.registrations) + " failures=" + std::to_string(s.failures) +
           " last=" + (s.last.empty() ? "-" : s.last);
}

TrunkRegistration::TrunkRegistration(struct sip* sip, const TrunkAccount& account, TrunkStatus& status)
    : sip_(sip), account_(account), status_(status) {
    tmr_init(&retry_);
}

TrunkRegistration::~TrunkRegistration() {
    // Cancelled first, since a timer firing later would call on_retry() with a destroyed object.
    tmr_cancel(&retry_);
    reg_.reset();
    now_.state = TrunkStatus::State::Unregistered;
    now_.expires_s = 0;
    status_.update(now_);
}

bool TrunkRegistration::start(std::string& error) {
    if (const int err = send()) {
        error = "REGISTER to " + account_.registrar() + ": " + std::strerror(err);
        return false;
    }
    return true;
}

// The failure count and last answer are left alone here, so status still shows them while a retry
// is under way.
int TrunkRegistration::send() {
    const std::string aor = account_.aor();
    now_.state = TrunkStatus::State::Registering;
    status_.update(now_);
    return sipreg_register(reg_.out(), sip_, account_.registrar().c_str(), aor.c_str(), nullptr, aor.c_str(),
                           account_.expires_s, account_.user.c_str(), nullptr, 0, 0,
                           TrunkAccount::credentials, const_cast<TrunkAccount*>(&account_), false,
                           on_response, this, nullptr, nullptr);
}

void TrunkRegistration::on_response(int err, const sip_msg* msg, void* arg) {
    auto* self = static_cast<TrunkRegistration*>(arg);
    if (err != 0 || msg == nullptr)
        return self->failed(std::strerror(err != 0 ? err : EPROTO));
    // Everything from 300 up counts as a failure, redirects included.
    if (msg->scode >= 300)
        return self->failed(answer_text(msg));
    TrunkStatus::Snapshot& now = self->now_;
    // Read before the state is overwritten. A refresh by libre does not pass through send(), so
    // the state is still Registered and the log says refreshed; after send() or a failure it says
    // registered.
    const bool first = now.state != TrunkStatus::State::Registered;
    now.state = TrunkStatus::State::Registered;
    now.expires_s = sipreg_proxy_expires(self->reg_.get());
    // With no expiry reported, the requested one is shown instead, 600 s by default.
    if (now.expires_s == 0)
        now.expires_s = self->account_.expires_s;
    ++now.registrations;
    now.failures = 0;
    now.last = answer_text(msg);
    self->status_.update(now);
    std::fprintf(stderr, "linecard-sip: trunk %s: %s, expires in %u s\n", self->account_.aor().c_str(),
                 first ? "registered" : "registration refreshed", now.expires_s);
}

void TrunkRegistration::failed(const std::string& why) {
    ++now_.failures;
    now_.state = TrunkStatus::State::Failed;
    now_.expires_s = 0;
    now_.last = why;
    status_.update(now_);
    // The count already includes this failure, so the first one waits 1 s and the second 2 s.
    const uint32_t delay = retry_delay_s(now_.failures);
    std::fprintf(stderr, "linecard-sip: trunk %s: registration failed (%s), next try in %u s\n",
                 account_.aor().c_str(), why.c_str(), delay);
    // libre would try again itself, later and with the same binding; a new
    // registration after our own back-off replaces it.
    tmr_start(&retry_, static_cast<uint64_t>(delay) * 1000, on_retry, this);
}

void TrunkRegistration::on_retry(void* arg) {
    auto* self = static_cast<TrunkRegistration*>(arg);
    // An immediate error must go through failed() as well, because that is what arms the next
    // timer; without it the retries would end here.
    if (const int err = self->send())
        self->failed(std::strerror(err));
}

} // namespace sipcard
