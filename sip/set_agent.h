// SPDX-License-Identifier: Apache-2.0
// set_agent.h: the SIP side of the telephone sets (sip_set.h): the registrar
// of their phones (REGISTER with digest authentication, users_file.h), the
// calls to a phone when the engine rings its set and from a phone whose user
// picks up to use the set, and message waiting as message-summary (RFC 3842)
// NOTIFYs: in the phone's subscriptions when it has any (up to 4 per set),
// else unsolicited to its contact; on every change, on SUBSCRIBE and after
// each REGISTER.
//
// Set k (0-based) is the k-th user of the users file. An INVITE whose From
// user is a set's extension is that set's phone calling: it must prove it
// (digest, as for REGISTER), and lifts the set.
//
// Threads: every libre object belongs to the SIP thread (open(), the
// handlers and the loop; the same as SipAgent's). The sets' events reach it
// through a libre message queue; after each card tick the audio pump writes
// tick_fd(), and the loop then sends what the sets packed. It takes the
// rack's lock only around calls on the sets.
#ifndef SIP_SET_AGENT_H
#define SIP_SET_AGENT_H

#include "digest_auth.h"
#include "peer_rules.h"
#include "re_ref.h"
#include "registrar.h"
#include "sdp_answer.h"
#include "set_events.h"
#include "sip_agent.h"
#include "tick_source.h"
#include "users_file.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sipcard {

struct SetOptions {
    std::string listen_ip = "127.0.0.1";
    uint16_t listen_port = 5060;
    std::vector<Cidr> allow; // where phones may register from
    uint16_t rtp_min = 20000, rtp_max = 20999;
    DigestOptions digest;
};

class SetAgent final : public SetEvents, public OtherCalls {
  public:
    SetAgent(SetOptions options, UsersFile users);
    ~SetAgent();
    SetAgent(const SetAgent&) = delete;
    SetAgent& operator=(const SetAgent&) = delete;

    // Before open(): the rack whose sets the phones stand for.
    void attach(SipRack& rack) { rack_ = &rack; }
    // On the SIP thread, once the SIP stack runs: takes REGISTER and
    // SUBSCRIBE, places and takes calls on `sessions`. False and error on failure.
    bool open(struct sip* sip, sipsess_sock* sessions, std::string& error);
    // Written (eventfd) after every card tick.
    int tick_fd() const { return tick_.fd(); }
    // An INVITE that reached the card: true when it is a set's phone calling
    // (answered or refused here), false when it is for the lines.
    bool take_invite(const sip_msg* msg) override;
    // Ends every call (BYE or CANCEL), before the stack closes.
    void shut_down() override;

    // SetEvents: posted to the SIP thread.
    void set_rung(size_t set) override;
    void set_ring_ended(size_t set) override;
    void set_released(size_t set, uint32_t call) override;
    void set_message_waiting(size_t set, bool waiting) override;

    struct PhoneCall;
    struct Mailbox;

  private:
    void post(int kind, size_t set, uint32_t value);
    static void on_event(int id, void* data, void* arg);
    static bool on_register(const sip_msg* msg, void* arg);
    static bool on_subscribe(const sip_msg* msg, void* arg);
    static void on_tick(int flags, void* arg);
    void handle_register(const sip_msg* msg);
    void handle_subscribe(const sip_msg* msg);
    // The digest check of a request from `extension`; false when it was
    // answered (401 or 403) here.
    bool authenticated(const sip_msg* msg, std::string_view extension, bool transaction);
    bool listen_rtp(PhoneCall& call);
    void ring_phone(size_t set);
    void end_calls_of(size_t set, bool only_ringing);
    void notify(size_t set);
    void notify_after_register(size_t set);
    void send_packets();
    std::optional<size_t> set_of(std::string_view extension) const;
    std::string uri_of(std::string_view user) const;
    std::string set_name(size_t set) const; // "set 1 (extension 200)"

    SetOptions options_;
    UsersFile users_;
    DigestAuth auth_;
    Registrar registrar_;
    SipRack* rack_ = nullptr;
    struct sip* sip_ = nullptr;
    sipsess_sock* sessions_ = nullptr;
    ReRef<sip_lsnr> listener_;
    ReRef<sipevent_sock> events_;
    ReRef<mqueue> queue_;
    TickSource tick_;
    bool closing_ = false;
    uint32_t next_call_ = 1;
    std::map<uint32_t, std::unique_ptr<PhoneCall>> calls_;
    std::vector<std::unique_ptr<Mailbox>> mailboxes_; // per set that a user stands for
    friend struct PhoneHandlers;
};

} // namespace sipcard

#endif
