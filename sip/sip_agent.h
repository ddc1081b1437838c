// SPDX-License-Identifier: Apache-2.0
// sip_agent.h: linecard-sip's user agent (RFC 3261) on libre: it answers
// INVITEs on the SIP lines of the rack, answers OPTIONS, places the calls the
// engine dials through the trunk, transfers a call by REFER (RFC 3515) when
// the engine flashes and dials a number, and carries each call's RTP (RFC 3550) and
// telephone-events (RFC 4733).
//
// Threads: every libre object belongs to the thread that calls open() and
// run() (libre's one event loop). The lines' events reach it through a libre
// message queue; after each card tick the audio pump writes tick_fd(), and
// the loop then sends what the lines packed. It takes the rack's lock only
// around calls on the lines.
#ifndef SIP_SIP_AGENT_H
#define SIP_SIP_AGENT_H

#include "line_events.h"
#include "peer_rules.h"
#include "port_map.h"
#include "re_ref.h"
#include "sdp_answer.h"
#include "tick_source.h"
#include "trunk_registration.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace sipcard {

class SipRack;

// Calls that are not for the lines (those of the telephone sets' phones),
// handled on the same SIP thread.
class OtherCalls {
  public:
    // True when the INVITE was answered or refused there.
    virtual bool take_invite(const sip_msg* msg) = 0;
    // The agent is closing: every call ends now.
    virtual void shut_down() = 0;

  protected:
    ~OtherCalls() = default;
};

struct AgentOptions {
    std::string listen_ip = "127.0.0.1";
    uint16_t listen_port = 5060;
    std::vector<Cidr> allow;   // peers that may call
    std::vector<Cidr> trusted; // peers whose P-Asserted-Identity is taken
    uint16_t rtp_min = 20000, rtp_max = 20999;
    int rtp_timeout_s = 30; // 0: never
    double invites_per_second = 50;
    std::optional<TrunkAccount> trunk;   // registered at, and calls out go to
    TrunkStatus* trunk_status = nullptr; // with trunk: outlives the agent
};

class SipAgent final : public LineEvents {
  public:
    SipAgent(AgentOptions options, PortMap map);
    ~SipAgent();
    SipAgent(const SipAgent&) = delete;
    SipAgent& operator=(const SipAgent&) = delete;

    // Before open(): the rack whose lines the calls ring.
    void attach(SipRack& rack) { rack_ = &rack; }
    // Starts libre, listens for SIP; false and error on failure.
    bool open(std::string& error);
    // After open(): the stack and session socket others on this thread share,
    // and where INVITEs go first.
    struct sip* stack() const {
        return sip_.get();
    }
    sipsess_sock* sessions() const { return sessions_.get(); }
    void route_other(OtherCalls& other) { other_ = &other; }
    // Written (eventfd) after every card tick.
    int tick_fd() const { return tick_.fd(); }
    // Runs the loop until SIGINT or SIGTERM; every call is ended first.
    // SIGUSR1 drains the server for maintenance: new INVITEs and OPTIONS get
    // 503 (a proxy's probe then sends calls elsewhere) while the calls in
    // progress go on; SIGUSR2 takes calls again. open() blocks both on its
    // thread (so on every thread started after it) and reads them in the loop.
    void run();

    // LineEvents: posted to the loop.
    void answered(size_t line, uint32_t call) override;
    void hung_up(size_t line, uint32_t call) override;
    void no_answer(size_t line, uint32_t call) override;
    void flashed(size_t line, uint32_t call) override;
    void send_key(size_t line, uint32_t call, char key) override;
    void dialled(size_t line) override;
    void transfer(size_t line, uint32_t call) override;

    struct Call;

  private:
    void post(int kind, size_t line, uint32_t call, char key = 0);
    static void on_event(int id, void* data, void* arg);
    static void on_connect(const sip_msg* msg, void* arg);
    static bool on_request(const sip_msg* msg, void* arg);
    static void on_tick(int flags, void* arg);
    static void on_drain(int flags, void* arg);
    static void on_signal(int sig);
    static void on_exit(void* arg);
    void incoming(const sip_msg* msg);
    std::string_view called_number(const sip_msg* msg) const;
    void answer(Call& call);
    void call_out(size_t line);
    void refer(Call& call);      // blind transfer of the far end to the number the line holds
    void start_rtcp(Call& call); // the call is answered: RTCP to the far end's port + 1
    void end(uint32_t call, uint16_t code, const char* reason);
    void send_packets();
    void check_timeouts(uint64_t now_ms);
    void shut_down();

    AgentOptions options_;
    PortMap map_;
    SipRack* rack_ = nullptr;
    OtherCalls* other_ = nullptr;
    InviteRate rate_;
    ReRef<struct sip> sip_;
    ReRef<sipsess_sock> sessions_;
    ReRef<sip_lsnr> listener_;
    ReRef<mqueue> queue_;
    std::unique_ptr<TrunkRegistration> trunk_;
    TickSource tick_;
    int drain_fd_ = -1; // signalfd of SIGUSR1 and SIGUSR2
    bool draining_ = false;
    bool libre_ = false;
    bool closing_ = false;
    uint32_t next_call_ = 1;
    uint32_t ticks_ = 0;
    std::map<uint32_t, std::unique_ptr<Call>> calls_;
    friend struct CallHandlers;
};

} // namespace sipcard

#endif
