// SPDX-License-Identifier: Apache-2.0
// set_agent.cpp: registrar, calls and message waiting of the sets' phones.
#include "set_agent.h"

#include "rtp_io.h"
#include "sdp_offer.h"
#include "set_identity.h"
#include "sip_rack.h"

#include <cstdio>
#include <cstring>
#include <list>
#include <string_view>

namespace sipcard {

namespace {

// Connects the sets to their SIP phones: it registers them, reports waiting messages, and sets up
// calls in both directions. libre's callbacks find their PhoneCall, Subscription or Mailbox
// through arg, so those objects must stay at one address while libre holds it. What the engine
// reports through the set_ methods is posted to a queue and handled by on_event in libre's loop,
// which leaves calls_ and mailboxes_ to the SIP thread. The state of a set is read and changed
// under the rack's mutex, while audio passes through the rings, filled by the RTP callback and
// emptied by send_packets on the tick.
enum EventKind : int { kRung = 1, kRingEnded, kReleased, kWaiting };
constexpr const char* kAllow = "Allow: INVITE, ACK, BYE, CANCEL, OPTIONS, SUBSCRIBE, NOTIFY\r\n";
constexpr const char* kSummaryType = "application/simple-message-summary";
// The longer value is both the default and the upper limit of a subscription, so a phone that asks
// for 7200 s gets 3600.
constexpr uint32_t kSubscriptionMinS = 60, kSubscriptionS = 3600;
constexpr size_t kMaxSubscriptions = 4; // per mailbox: the oldest goes beyond this
constexpr uint64_t kUnsolicitedDelayMs = 3000;

// The view borrows the message's bytes, so whatever must outlive the message is copied into a
// std::string. An unset field reads as empty, not as a null pointer.
std::string_view text(const pl& p) {
    return {p.p != nullptr ? p.p : "", p.l};
}

// libre leaves the buffer's position at the body once the headers are decoded; this reads from
// there without moving it, so the body can be read again.
std::string_view body_of(const sip_msg* msg) {
    return {reinterpret_cast<const char*>(mbuf_buf(msg->mb)), mbuf_get_left(msg->mb)};
}

// A new buffer holding `s`, read from its start; null when out of memory.
mbuf* new_buffer(const std::string& s) {
    mbuf* mb = mbuf_alloc(s.size() + 1);
    if (mb != nullptr) {
        mbuf_write_str(mb, s.c_str());
        mbuf_set_pos(mb, 0);
    }
    return mb;
}

ReRef<mbuf> buffer_of(const std::string& s) {
    return ReRef<mbuf>(new_buffer(s));
}

MediaSetup setup_of(const MediaAnswer& media) {
    return {media.pt, media.ptime_ms, media.telev_pt >= 0};
}

void log_line(const std::string& line) {
    std::fprintf(stderr, "linecard-sip: %s\n", line.c_str());
}

} // namespace

// Owned by the function that sets it up, then by calls_. Destroying it is how a call is ended:
// dropping the session makes libre send BYE or CANCEL, and the RTP socket goes with it.
struct SetAgent::PhoneCall {
    SetAgent* agent = nullptr;
    uint32_t id = 0;
    size_t set = 0;
    bool outgoing = false; // placed to the phone (the set rang), else the phone picked up
    // Our side's SDP, answer or offer, kept so that a re-INVITE can be given the same text again.
    std::string local_sdp;
    ReRef<sipsess> session;
    ReRef<struct rtp_sock> rtp;
    ReRef<telev> events;
    // On a call to the phone the answer callback fills this before the call is up; on a picked-up
    // call connect does.
    MediaAnswer media;
    sa remote{};
    bool up = false;
    // Kept here between ticks, because send_packets builds a new RtpSender on each one.
    uint32_t event_timestamp = 0;

    // RTP and telephone-events toward `media`'s address from the 200 OK on.
    void connect(const MediaAnswer& answer) {
        // established passes the call's own media, so this may assign the object to itself, which
        // changes nothing.
        media = answer;
        sa_set_str(&remote, media.remote_ip.c_str(), media.remote_port);
        // Without negotiated events the pointer stays null, which read_rtp and send_rtp test for.
        if (media.telev_pt >= 0)
            telev_alloc(events.out(), static_cast<uint32_t>(media.ptime_ms));
        // From here on send_packets serves the call, and the end of the ringing no longer ends it.
        up = true;
        sa rtcp = remote;
        // RTCP goes to the port after the RTP port: RTP to 40000 means RTCP to 40001.
        sa_set_port(&rtcp, static_cast<uint16_t>(sa_port(&remote) + 1));
        rtcp_start(rtp.get(), "linecard-sip", &rtcp);
    }
};

// One SUBSCRIBE dialog of a mailbox (until it expires or the phone ends it).
struct Subscription {
    SetAgent::Mailbox* mailbox = nullptr;
    ReRef<sipnot> notifier;
};

// There is one for each user, at the same index in mailboxes_ as the user has in users_. Timer and
// request callbacks get its address, hence the unique_ptr around it.
struct SetAgent::Mailbox {
    SetAgent* agent = nullptr;
    size_t set = 0;
    bool waiting = false; // the last indication the engine sent the set
    // A phone may subscribe anew while its old subscription runs (after a
    // restart, say): each one is kept until it expires or the phone ends it.
    std::list<std::unique_ptr<Subscription>> subscriptions;
    ReRef<struct sip_request> unsolicited;
    tmr after_register{}; // the NOTIFY of a phone that did not subscribe
    // libre's timer list links to the tmr inside this object, so a running timer has to be taken
    // out before the memory goes.
    ~Mailbox() { tmr_cancel(&after_register); }
};

// libre's callbacks of one phone call (arg: the PhoneCall).
struct PhoneHandlers {
    static void rtp(const sa*, const rtp_header* hdr, mbuf* mb, void* arg) {
        auto* call = static_cast<SetAgent::PhoneCall*>(arg);
        SipSet& set = call->agent->rack_->set(call->set);
        MediaPacket packet;
        // Packets can arrive before connect has run. Events are still null then, so a key is
        // dropped, while audio is taken already.
        const RtpReceived got =
            read_rtp(*hdr, mb, call->events.get(), call->media.telev_pt, call->id, packet);
        if (got.kind == RtpReceived::Kind::Key) {
            // A key acts on the set itself and needs the mutex; audio goes into the ring without
            // it.
            std::lock_guard lock(call->agent->rack_->mutex());
            set.press(call->id, got.key);
        } else if (got.kind == RtpReceived::Kind::Audio) {
            set.inbound().push(packet); // full: the pump is behind, the packet is lost
        }
    }
    // A re-INVITE (hold and the like): the call's media stay as they are.
    static int offer(mbuf** descp, const sip_msg*, void* arg) {
        // The caller of this handler releases the buffer, so it is handed over as a raw pointer
        // and not held in a ReRef.
        auto* call = static_cast<SetAgent::PhoneCall*>(arg);
        *descp = new_buffer(call->local_sdp);
        return *descp != nullptr ? 0 : ENOMEM;
    }
    // The phone's answer to the offer of a call to it.
    static int answer(const sip_msg* msg, void* arg) {
        auto* call = static_cast<SetAgent::PhoneCall*>(arg);
        // An answer carries the same fields as an offer, so answer_offer reads it too; the SDP
        // text it produces is not used here.
        const MediaAnswer media =
            answer_offer(body_of(msg), call->agent->options_.listen_ip, sa_port(rtp_local(call->rtp.get())));
        // media is left untouched on this path, so its accepted stays false for established to
        // find.
        if (!media.accepted)
            return EPROTO;
        call->media = media;
        return 0;
    }
    static void progress(const sip_msg*, void*) {}
    static void established(const sip_msg*, void* arg) {
        auto* call = static_cast<SetAgent::PhoneCall*>(arg);
        // A picked-up call comes through here as well, but take_invite has connected it already.
        if (!call->outgoing || call->up)
            return;
        SetAgent* agent = call->agent;
        bool lifted = false;
        {
            std::lock_guard lock(agent->rack_->mutex());
            // The order matters: answered is not called on the set when no codec was agreed. It
            // can still return false, and the call is then given up although the phone has
            // answered.
            lifted = call->media.accepted &&
                     agent->rack_->set(call->set).answered(call->id, setup_of(call->media));
        }
        if (!lifted) { // the ringing ended meanwhile, or no codec in common
            // This destroys the call, so nothing may touch it afterwards; the agent was taken out
            // of it beforehand.
            agent->calls_.erase(call->id);
            return;
        }
        call->connect(call->media);
        log_line("set " + std::to_string(call->set + 1) + ": the phone answered");
    }
    static void closed(int err, const sip_msg* msg, void* arg) {
        auto* call = static_cast<SetAgent::PhoneCall*>(arg);
        SetAgent* agent = call->agent;
        // Copied because the erase at the end destroys the call that holds it.
        const uint32_t id = call->id;
        if (!call->up) {
            char why[96];
            // With a SIP response the log shows its code and reason, such as "486 Busy Here";
            // without one it shows the text of the error number.
            if (msg != nullptr)
                re_snprintf(why, sizeof why, "%u %r", msg->scode, &msg->reason);
            else
                re_snprintf(why, sizeof why, "%m", err);
            log_line("set " + std::to_string(call->set + 1) + ": the phone did not answer (" + why + ")");
        }
        {
            std::lock_guard lock(agent->rack_->mutex());
            agent->rack_->set(call->set).hung_up(id);
        }
        agent->calls_.erase(id); // the session has ended already
    }
    static void subscription_closed(int, const sip_msg*, void* arg) {
        auto* ended = static_cast<Subscription*>(arg);
        // Entries are matched by address, since a mailbox can hold several subscriptions. Removing
        // the entry also destroys the object that arg points to.
        ended->mailbox->subscriptions.remove_if([ended](const auto& s) { return s.get() == ended; });
    }
    static void unsubscribed(void* arg) {
        auto* mailbox = static_cast<SetAgent::Mailbox*>(arg);
        // Checked again when the timer fires: a phone that subscribed during the delay has had its
        // state from handle_subscribe.
        if (mailbox->subscriptions.empty())
            mailbox->agent->notify(mailbox->set);
    }
    static void notify_reply(int, const sip_msg*, void* arg) {
        static_cast<SetAgent::Mailbox*>(arg)->unsolicited.reset();
    }
};

SetAgent::SetAgent(SetOptions options, UsersFile users)
    : options_(std::move(options)), users_(std::move(users)),
      auth_(options_.digest,
            [this](std::string_view user) {
                // The result points into users_, so the users must stay unchanged while auth_ uses
                // it; null stands for an unknown user.
                const SetUser* u = users_.find(user);
                return u != nullptr ? &u->ha1 : nullptr;
            }),
      registrar_(users_) {
    for (size_t i = 0; i < users_.users().size(); ++i) {
        mailboxes_.push_back(std::make_unique<Mailbox>());
        mailboxes_.back()->agent = this;
        mailboxes_.back()->set = i;
    }
}

SetAgent::~SetAgent() {
    // Calls and subscriptions end first, while the listeners, the queue and the tick still exist.
    shut_down();
    listener_.reset();
    events_.reset();
    queue_.reset();
    tick_.close();
}

// The steps run in order and stop at the first failure, with its cause in error. What was opened
// before it stays in the members until the destructor releases it.
bool SetAgent::open(struct sip* sip, sipsess_sock* sessions, std::string& error) {
    const auto fail = [&error](const char* what, int err) {
        error = std::string(what) + ": " + std::strerror(err);
        return false;
    };
    sip_ = sip;
    sessions_ = sessions;
    // Being registered for requests, on_register is offered other methods than REGISTER too and
    // has to pass them on.
    if (int err = sip_listen(listener_.out(), sip_, true, on_register, this))
        return fail("registrar", err);
    if (int err = sipevent_listen(events_.out(), sip_, 16, 16, on_subscribe, this))
        return fail("subscriptions", err);
    if (int err = mqueue_alloc(queue_.out(), on_event, this))
        return fail("message queue", err);
    if (int err = tick_.open(on_tick, this))
        return fail("tick", err);
    return true;
}

// May be called before the destructor, which calls it again; clearing what is already empty does
// nothing. closing_ is set first so that take_invite answers 503 and ring_phone places no call
// from then on.
void SetAgent::shut_down() {
    closing_ = true;
    calls_.clear(); // BYE, or CANCEL to a phone still ringing
    for (auto& mailbox : mailboxes_) {
        tmr_cancel(&mailbox->after_register);
        mailbox->subscriptions.clear();
        mailbox->unsolicited.reset();
    }
}

// A set's number is the index of its user, counted from 0. Should two users share an extension,
// the first one is found.
std::optional<size_t> SetAgent::set_of(std::string_view extension) const {
    const auto& users = users_.users();
    for (size_t i = 0; i < users.size(); ++i)
        if (users[i].extension == extension)
            return i;
    return std::nullopt;
}

std::string SetAgent::uri_of(std::string_view user) const {
    return "sip:" + std::string(user) + "@" + options_.listen_ip + ":" + std::to_string(options_.listen_port);
}

// Logs count sets from 1: index 0 with extension 201 reads "set 1 (extension 201)".
std::string SetAgent::set_name(size_t set) const {
    return "set " + std::to_string(set + 1) + " (extension " + users_.users()[set].extension + ")";
}

// On false the reply, 401 or 403, has already been sent, so the caller must return without
// answering again. With transaction set, the reply goes through a server transaction.
bool SetAgent::authenticated(const sip_msg* msg, std::string_view extension, bool transaction) {
    const sip_hdr* header = sip_msg_hdr(msg, SIP_HDR_AUTHORIZATION);
    const DigestAuth::Outcome outcome =
        auth_.check(extension, header != nullptr ? text(header->val) : "", text(msg->met), tmr_jiffies());
    if (outcome.verdict == DigestAuth::Verdict::Accepted)
        return true;
    // A first request without credentials is the normal start of digest authentication, so it is
    // challenged without a log line.
    if (outcome.why != "no credentials") {
        char source[64];
        re_snprintf(source, sizeof source, "%J", &msg->src);
        log_line(std::string(text(msg->met)) + " of extension " + std::string(extension) + " from " + source +
                 ": " + outcome.why);
    }
    const bool challenge = outcome.verdict == DigestAuth::Verdict::Challenge;
    const uint16_t code = challenge ? 401 : 403;
    const char* reason = challenge ? "Unauthorized" : "Forbidden";
    // This text completes the message in both reply calls, so it must carry Content-Length and the
    // closing blank line itself.
    const std::string headers =
        (challenge ? "WWW-Authenticate: " + outcome.challenge + "\r\n" : std::string()) +
        "Content-Length: 0\r\n\r\n";
    // A refused INVITE needs its reply repeated until the ACK comes, which the server transaction
    // takes care of. REGISTER is answered without one.
    if (transaction) {
        sip_strans* st = nullptr;
        sip_treplyf(&st, nullptr, sip_, msg, false, code, reason, "%s", headers.c_str());
    } else {
        sip_replyf(sip_, msg, code, reason, "%s", headers.c_str());
    }
    return false;
}

bool SetAgent::on_register(const sip_msg* msg, void* arg) {
    // Returning false lets libre offer the request to the next listener.
    if (pl_strcmp(&msg->met, "REGISTER") != 0)
        return false;
    static_cast<SetAgent*>(arg)->handle_register(msg);
    return true;
}

void SetAgent::handle_register(const sip_msg* msg) {
    // Checked before the digest, so an address outside the allowed ranges gets a 403 and no
    // challenge.
    if (!any_contains(options_.allow, sa_in(&msg->src))) {
        sip_reply(sip_, msg, 403, "Forbidden");
        return;
    }
    const std::string extension(text(msg->to.uri.user));
    // Challenged before it is looked up, so the answers do not tell a
    // scanner which extensions exist: an unknown one fails as a wrong
    // password does, 401 and then 403.
    if (!authenticated(msg, extension, false))
        return;
    const auto set = set_of(extension);
    if (!set) { // in the users file, beyond the sets presented
        sip_reply(sip_, msg, 404, "Not Found");
        return;
    }
    // One reading of the clock serves the whole request, so a binding cannot expire between the
    // look-ups and the update.
    const uint64_t now = tmr_jiffies();
    Registrar::Request request{extension, {}, false, std::nullopt, now};
    sip_addr contact{};
    // Without a Contact header the request goes on with an empty contact and no wildcard; one that
    // cannot be decoded ends here with 400.
    if (const sip_hdr* header = sip_msg_hdr(msg, SIP_HDR_CONTACT)) {
        if (pl_strcmp(&header->val, "*") == 0) {
            request.wildcard = true;
        } else if (sip_addr_decode(&contact, &header->val) == 0) {
            request.contact = text(contact.auri);
            pl expires{};
            if (msg_param_decode(&contact.params, "expires", &expires) == 0)
                request.expires = pl_u32(&expires);
        } else {
            sip_reply(sip_, msg, 400, "Bad Contact");
            return;
        }
    }
    // The Contact's own expires parameter comes before the Expires header: with 120 in the first
    // and 3600 in the second, 120 counts. If neither is given, the value stays unset for the
    // registrar to decide.
    if (!request.expires && pl_isset(&msg->expires))
        request.expires = pl_u32(&msg->expires);
    // Taken before the update, so that the log can tell a new registration from a refresh.
    const bool was_bound = registrar_.find(extension, now) != nullptr;
    const Registrar::Reply reply = registrar_.update(request);
    // Looked up again because the update may have added or removed it; null means nothing is bound
    // now. The 200 reports the time left rounded up to whole seconds, so 59001 ms is given as 60.
    const Binding* binding = registrar_.find(extension, now);
    if (reply.code == 423)
        sip_replyf(sip_, msg, 423, reply.reason, "Min-Expires: %u\r\nContent-Length: 0\r\n\r\n",
                   reply.min_expires);
    else if (reply.code == 200 && binding != nullptr)
        sip_replyf(sip_, msg, 200, "OK", "Contact: <%s>;expires=%u\r\nContent-Length: 0\r\n\r\n",
                   binding->contact.c_str(),
                   static_cast<unsigned>((binding->expires_at_ms - now + 999) / 1000));
    else
        sip_replyf(sip_, msg, reply.code, reply.reason, "Content-Length: 0\r\n\r\n");
    if (reply.bound && !was_bound)
        log_line(set_name(*set) + ": registered at " + binding->contact + " for " +
                 std::to_string(reply.expires) + " s");
    else if (was_bound && binding == nullptr)
        log_line(set_name(*set) + ": unregistered");
    // This does not depend on was_bound, so a refresh brings the phone its message state as well.
    if (reply.bound)
        notify_after_register(*set);
}

// Subscribers are told at once, others after a delay. Starting a running timer sets it anew, so
// repeated REGISTERs within the delay lead to one NOTIFY.
void SetAgent::notify_after_register(size_t set) {
    Mailbox& mailbox = *mailboxes_[set];
    if (!mailbox.subscriptions.empty())
        return notify(set);
    // A phone that subscribes does so once registered, and its subscription
    // brings the state at once: the unsolicited NOTIFY is for a phone that
    // has not subscribed after a while, so that one that does is not told twice.
    tmr_start(&mailbox.after_register, kUnsolicitedDelayMs, PhoneHandlers::unsubscribed, &mailbox);
}

bool SetAgent::on_subscribe(const sip_msg* msg, void* arg) {
    static_cast<SetAgent*>(arg)->handle_subscribe(msg);
    return true;
}

// The event package and the source address are checked before the digest, so a request that fails
// there is refused without a challenge. Past the digest, each accepted subscription ends in a
// NOTIFY.
void SetAgent::handle_subscribe(const sip_msg* msg) {
    const auto refuse = [&](uint16_t code, const char* reason) {
        char source[64];
        re_snprintf(source, sizeof source, "%J", &msg->src);
        log_line("SUBSCRIBE from " + std::string(source) + ": " + std::to_string(code) + " " + reason);
        sip_strans* st = nullptr;
        sip_treply(&st, sip_, msg, code, reason);
    };
    sipevent_event event{};
    const sip_hdr* header = sip_msg_hdr(msg, SIP_HDR_EVENT);
    if (header == nullptr || sipevent_event_decode(&event, &header->val) != 0 ||
        pl_strcasecmp(&event.event, "message-summary") != 0)
        return refuse(489, "Bad Event");
    if (!any_contains(options_.allow, sa_in(&msg->src)))
        return refuse(403, "Forbidden");
    const std::string extension(text(msg->from.uri.user));
    if (text(msg->to.uri.user) != extension) // a phone may watch its own mailbox only
        return refuse(403, "Forbidden");
    if (!authenticated(msg, extension, true)) // before the look-up, as for REGISTER
        return;
    const auto set = set_of(extension);
    if (!set)
        return refuse(403, "Forbidden");
    Mailbox& mailbox = *mailboxes_[*set];
    // Made before sipevent_accept, which takes its address for subscription_closed. Moving the
    // pointer into the list later leaves that address as it is; on failure the object goes with
    // this scope.
    auto subscription = std::make_unique<Subscription>();
    subscription->mailbox = &mailbox;
    if (sipevent_accept(subscription->notifier.out(), events_.get(), msg, nullptr, &event, 200, "OK",
                        kSubscriptionMinS, kSubscriptionS, kSubscriptionS, "linecard", kSummaryType, nullptr,
                        nullptr, false, PhoneHandlers::subscription_closed, subscription.get(), "%s",
                        "") != 0)
        return refuse(500, "Server Internal Error");
    // Making room before adding keeps the list at four: a fifth subscription pushes out the first.
    if (mailbox.subscriptions.size() == kMaxSubscriptions)
        mailbox.subscriptions.pop_front();
    mailbox.subscriptions.push_back(std::move(subscription));
    // A new subscription is owed a NOTIFY at once, even when nothing has changed. The mailbox's
    // other subscriptions get it too.
    notify(*set);
}

// Sends the mailbox's current state in one of two ways: inside each subscription's dialog, or,
// when there are none, as a single request to the registered contact. With subscriptions present
// the contact is not tried, even if sending to them fails.
void SetAgent::notify(size_t set) {
    Mailbox& mailbox = *mailboxes_[set];
    const std::string& extension = users_.users()[set].extension;
    const std::string body = std::string("Messages-Waiting: ") + (mailbox.waiting ? "yes" : "no") +
                             "\r\nMessage-Account: " + uri_of(extension) + "\r\n";
    const char* state = mailbox.waiting ? "yes" : "no";
    if (!mailbox.subscriptions.empty()) {
        for (const auto& subscription : mailbox.subscriptions) {
            const ReRef<mbuf> mb = buffer_of(body);
            if (mb && sipevent_notify(subscription->notifier.get(), mb.get(), SIPEVENT_ACTIVE,
                                      SIPEVENT_DEACTIVATED, 0) == 0)
                log_line(set_name(set) + ": message waiting " + state + " (subscription)");
        }
        return;
    }
    // Without a binding nothing is sent, but waiting stays in the mailbox, so a later REGISTER or
    // SUBSCRIBE still delivers it.
    const Binding* binding = registrar_.find(extension, tmr_jiffies());
    uri route{};
    pl contact{};
    if (binding == nullptr)
        return;
    // contact and the decoded route point into the binding's string, so the binding must stay in
    // place until the request is made.
    pl_set_str(&contact, binding->contact.c_str());
    if (uri_decode(&route, &contact) != 0)
        return;
    const std::string self = uri_of(extension);
    // Each of these requests stands outside any dialog, with a fresh random tag and Call-ID, which
    // is why CSeq can be 1 every time.
    if (sip_requestf(mailbox.unsolicited.out(), sip_, true, "NOTIFY", binding->contact.c_str(), &route,
                     nullptr, nullptr, PhoneHandlers::notify_reply, &mailbox,
                     "To: <%s>\r\nFrom: <%s>;tag=%016llx\r\nCall-ID: %016llx@linecard\r\nCSeq: 1 NOTIFY\r\n"
                     "Max-Forwards: 70\r\nContact: <%s>\r\nEvent: message-summary\r\n"
                     "Subscription-State: active\r\nContent-Type: %s\r\nContent-Length: %zu\r\n\r\n%s",
                     self.c_str(), self.c_str(), rand_u64(), rand_u64(), uri_of("linecard").c_str(),
                     kSummaryType, body.size(), body.c_str()) == 0)
        log_line(set_name(set) + ": message waiting " + state + " (to its contact)");
}

// The result tells whether the INVITE was dealt with here: false, with no reply sent, when the
// caller's extension is not one of the sets; true in all other cases, refusals included.
bool SetAgent::take_invite(const sip_msg* msg) {
    const std::string extension(text(msg->from.uri.user));
    const auto set = set_of(extension);
    if (!set)
        return false;
    const auto refuse = [&](uint16_t code, const char* reason) {
        sip_strans* st = nullptr;
        sip_treply(&st, sip_, msg, code, reason);
        return true;
    };
    if (closing_)
        return refuse(503, "Service Unavailable");
    if (!any_contains(options_.allow, sa_in(&msg->src)))
        return refuse(403, "Forbidden");
    if (!authenticated(msg, extension, true))
        return true;
    // An INVITE without a body holds no offer to answer, so it is refused.
    if (mbuf_get_left(msg->mb) == 0)
        return refuse(488, "Not Acceptable Here");
    {
        // This is an early check that spares the work for a busy set. The mutex is not held while
        // the call is set up, so picked_up below has the final say.
        std::lock_guard lock(rack_->mutex());
        const SipSet& s = rack_->set(*set);
        if (s.ringing() || s.lifted())
            return refuse(486, "Busy Here");
    }
    auto call = std::make_unique<PhoneCall>();
    call->agent = this;
    call->id = next_call_++;
    call->set = *set;
    // The socket has to be open before the SDP is made, since the answer names its port.
    if (!listen_rtp(*call))
        return refuse(503, "Service Unavailable");
    const MediaAnswer media =
        answer_offer(body_of(msg), options_.listen_ip, sa_port(rtp_local(call->rtp.get())));
    if (!media.accepted)
        return refuse(488, "Not Acceptable Here");
    call->local_sdp = media.sdp;
    const ReRef<mbuf> body = buffer_of(media.sdp);
    if (sipsess_accept(call->session.out(), sessions_, msg, 200, "OK", "linecard", "application/sdp",
                       body.get(), nullptr, nullptr, false, PhoneHandlers::offer, PhoneHandlers::answer,
                       PhoneHandlers::established, nullptr, nullptr, PhoneHandlers::closed, call.get(), "%s",
                       kAllow) != 0)
        return refuse(500, "Server Internal Error");
    bool lifted = false;
    {
        // The 200 OK is already on its way here; the set is asked last, when nothing else can
        // fail.
        std::lock_guard lock(rack_->mutex());
        lifted = rack_->set(*set).picked_up(call->id, setup_of(media));
    }
    if (!lifted)
        return true; // the set began to ring meanwhile: the session ends with BYE
    call->connect(media);
    log_line(set_name(*set) + ": picked up from the phone");
    // Up to this point each return destroys the call and so ends it. From now on calls_ owns it,
    // and erasing its entry does the same.
    calls_.emplace(call->id, std::move(call));
    return true;
}

// Finds a free port between rtp_min and rtp_max and opens RTCP along with RTP. The call's address
// goes to the RTP callback, so the call must not move afterwards.
bool SetAgent::listen_rtp(PhoneCall& call) {
    sa address{};
    sa_set_str(&address, options_.listen_ip.c_str(), 0);
    return rtp_listen(call.rtp.out(), IPPROTO_UDP, &address, options_.rtp_min, options_.rtp_max, true,
                      PhoneHandlers::rtp, nullptr, &call) == 0;
}

void SetAgent::ring_phone(size_t set) {
    if (closing_ || set >= users_.users().size())
        return;
    sim::CallerIdInfo caller;
    {
        // The event may have waited in the queue, so the set is asked again: it must still ring
        // and have no call yet. The caller is copied out, so the mutex is free before any SIP
        // work.
        std::lock_guard lock(rack_->mutex());
        const SipSet& s = rack_->set(set);
        if (!s.ringing() || s.call() != 0)
            return;
        caller = s.caller();
    }
    const Binding* binding = registrar_.find(users_.users()[set].extension, tmr_jiffies());
    if (binding == nullptr) {
        log_line(set_name(set) + ": rings, but no phone is registered");
        return;
    }
    auto call = std::make_unique<PhoneCall>();
    call->agent = this;
    call->id = next_call_++;
    call->set = set;
    call->outgoing = true;
    if (!listen_rtp(*call))
        return log_line(set_name(set) + ": no RTP port free");
    call->local_sdp = make_offer(options_.listen_ip, sa_port(rtp_local(call->rtp.get())));
    const ShownCaller shown = shown_caller(caller.number, caller.name);
    const std::string from = uri_of(shown.user);
    // A display name is put in quotes before the bracketed URI; without one the brackets stand
    // alone.
    const std::string asserted =
        (shown.display.empty() ? std::string() : "\"" + shown.display + "\" ") + "<" + from + ">";
    const ReRef<mbuf> body = buffer_of(call->local_sdp);
    if (sipsess_connect(call->session.out(), sessions_, binding->contact.c_str(),
                        shown.display.empty() ? nullptr : shown.display.c_str(), from.c_str(), "linecard",
                        nullptr, 0, "application/sdp", body.get(), nullptr, nullptr, false,
                        PhoneHandlers::offer, PhoneHandlers::answer, PhoneHandlers::progress,
                        PhoneHandlers::established, nullptr, nullptr, PhoneHandlers::closed, call.get(),
                        "P-Asserted-Identity: %s\r\n%s", asserted.c_str(), kAllow) != 0)
        return log_line(set_name(set) + ": the INVITE to its phone could not be sent");
    {
        // The set is told the call's id once the INVITE has been handed to libre, so the failures
        // above leave it without a call.
        std::lock_guard lock(rack_->mutex());
        rack_->set(set).calling(call->id);
    }
    log_line(set_name(set) + ": calling its phone, caller " + shown.user);
    calls_.emplace(call->id, std::move(call));
}

// erase returns the next entry, which lets the loop remove calls while it walks. With only_ringing
// a call that is up is spared, so an answered call outlives the end of its ringing.
void SetAgent::end_calls_of(size_t set, bool only_ringing) {
    for (auto it = calls_.begin(); it != calls_.end();)
        it = it->second->set == set && (!only_ringing || !it->second->up) ? calls_.erase(it) : std::next(it);
}

void SetAgent::post(int kind, size_t set, uint32_t value) {
    // Both numbers travel inside the pointer itself, so nothing is allocated or freed: set 2 with
    // value 1 becomes 0x100000002. This needs 64-bit pointers and a set number below 2^32.
    const uintptr_t packed = static_cast<uintptr_t>(value) << 32 | static_cast<uint32_t>(set);
    mqueue_push(queue_.get(), kind, reinterpret_cast<void*>(packed));
}

void SetAgent::set_rung(size_t set) {
    post(kRung, set, 0);
}
void SetAgent::set_ring_ended(size_t set) {
    post(kRingEnded, set, 0);
}
void SetAgent::set_released(size_t set, uint32_t call) {
    post(kReleased, set, call);
}
void SetAgent::set_message_waiting(size_t set, bool waiting) {
    post(kWaiting, set, waiting ? 1 : 0);
}

void SetAgent::on_event(int id, void* data, void* arg) {
    auto* agent = static_cast<SetAgent*>(arg);
    const auto packed = reinterpret_cast<uintptr_t>(data);
    const auto set = static_cast<size_t>(packed & 0xFFFFFFFFu);
    const auto value = static_cast<uint32_t>(packed >> 32);
    if (set >= agent->mailboxes_.size())
        return; // a set no user stands for
    switch (id) {
    case kRung:
        agent->ring_phone(set);
        break;
    case kRingEnded:
        agent->end_calls_of(set, true); // CANCEL
        break;
    case kReleased:
        // The call is named by its id, not by its set, so a late release cannot end a newer call
        // of the same set; an id already gone is ignored.
        agent->calls_.erase(value); // BYE
        break;
    case kWaiting:
        // Stored before notify, which reads it from the mailbox.
        agent->mailboxes_[set]->waiting = value != 0;
        agent->notify(set);
        break;
    default:
        break;
    }
}

void SetAgent::on_tick(int, void* arg) {
    auto* agent = static_cast<SetAgent*>(arg);
    // One pass is enough whatever number take returns, since it empties the ring of each call that
    // is up.
    if (agent->tick_.take() != 0)
        agent->send_packets();
}

void SetAgent::send_packets() {
    // All calls share this one buffer, which works because send_rtp rewinds it for each packet.
    mbuf* mb = tick_.packet();
    for (auto& [id, call] : calls_) {
        // Until connect has run there is no remote address to send to.
        if (!call->up)
            continue;
        RtpSender sender{call->rtp.get(), &call->remote, call->events.get(), call->media.telev_pt,
                         call->event_timestamp};
        send_waiting(sender, rack_->set(call->set).outbound(), id, mb);
        // An event lasts over several ticks, and its later packets need the timestamp of the
        // first, so it is handed back to the call.
        call->event_timestamp = sender.event_timestamp;
    }
}

} // namespace sipcard
