// SPDX-License-Identifier: Apache-2.0
// sip_agent.cpp: SIP dialogs, RTP and telephone-events of linecard-sip's calls.
#include "sip_agent.h"

#include "caller_identity.h"
#include "rtp_io.h"
#include "sdp_offer.h"
#include "signals.h"
#include "sip_rack.h"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace sipcard {

namespace {

// Carries the calls between SIP and the rack's lines on one libre loop. incoming() picks a line
// for an INVITE, opens RTP and rings it; call_out() sends a dialled number to the trunk. What the
// lines report is packed by post() into a message queue and acted on by on_event() inside the
// loop. Running calls live in calls_ by id, and libre's handlers get the address of the Call, so
// erasing an entry ends the call and frees its session and RTP port. The rack's mutex is held
// around calls on the lines, but not for their packet queues.
enum EventKind : int { kAnswered = 1, kHungUp, kNoAnswer, kFlashed, kSendKey, kDialled, kTransfer };
constexpr const char* kAllow = "Allow: INVITE, ACK, BYE, CANCEL, OPTIONS, INFO\r\n";
constexpr int kRetryAfterS = 5;
constexpr int kTimeoutCheckTicks = 100; // RTP time-outs looked at once a second

SipAgent* g_agent = nullptr; // the one whose loop re_main's signal handler ends

// The view points into the message's own buffer, so it must not outlive the message. A null pl is
// given a valid empty string to point at.
std::string_view view(const pl& p) {
    return {p.p != nullptr ? p.p : "", p.l};
}

// A dialled number (0-9, * and #, as the line lets through) as a URI's user: # escaped.
std::string uri_user(const std::string& number) {
    std::string user;
    // A SIP URI's user part cannot hold a raw '#': 12#4 becomes 12%234.
    for (char c : number)
        user += c == '#' ? std::string("%23") : std::string(1, c);
    return user;
}

// HOST[:PORT] of a URI: only name and address characters are kept.
std::string far_host_of(const uri& u) {
    std::string host;
    // The result is later written into the Refer-To header by refer(), so line breaks, brackets
    // and other separators are dropped here.
    for (char c : view(u.host))
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')
            host += c;
    // Port 0 means the URI named none, so nothing is appended; with 5070 the result ends in
    // ":5070".
    return u.port != 0 ? host + ":" + std::to_string(u.port) : host;
}

std::string answer_text(const sip_msg* msg) {
    return std::to_string(msg->scode) + " " + std::string(view(msg->reason));
}

uint64_t now_ms() {
    return tmr_jiffies();
}

SipIdentity identity_of(const pl& display, const uri& u) {
    return {view(display), view(u.scheme), view(u.user), view(u.host)};
}

// The key of a SIP INFO application/dtmf-relay body ("Signal=5").
char dtmf_relay_key(std::string_view body) {
    const size_t at = body.find("Signal=");
    if (at == std::string_view::npos)
        return 0;
    // Skips the seven characters of "Signal=", then any spaces, so "Signal= 5" reads like
    // "Signal=5".
    size_t i = at + 7;
    while (i < body.size() && body[i] == ' ')
        ++i;
    if (i >= body.size())
        return 0;
    const char key = body[i];
    // Lower-case a to d are raised, so 'c' gives 'C'. Anything outside the set gives 0, which
    // info() takes as no key.
    return std::string_view("0123456789*#ABCDabcd").find(key) != std::string_view::npos
               ? static_cast<char>(key >= 'a' ? key - 'a' + 'A' : key)
               : 0;
}

} // namespace

// One call's state. It is made in a unique_ptr because libre keeps its address as handler
// argument: the address stays the same when the pointer moves into calls_. Members are destroyed
// from the last to the first, so a pending REFER goes before the session whose dialog it uses.
struct SipAgent::Call {
    SipAgent* agent = nullptr;
    uint32_t id = 0;
    size_t line = 0;
    ReRef<sipsess> session;
    ReRef<struct rtp_sock> rtp;
    ReRef<telev> events;
    MediaAnswer media;
    // Where our RTP goes, read from the far end's SDP; a re-INVITE can change it.
    sa remote{};
    // Set by start_rtcp() in both directions. It lets send_packets() and check_timeouts() touch
    // the call, and decides between a SIP refusal and a BYE when the call ends.
    bool answered = false;
    bool outbound = false; // placed by the engine through the trunk
    std::string far_host;  // HOST[:PORT] of the far end's address (a transfer target's host)
    ReRef<struct sip_request> refer_request; // the REFER in progress; released with the call
    uint64_t last_rtp_ms = 0;
    // Carried from tick to tick, since send_packets() builds a new RtpSender each time.
    uint32_t event_timestamp = 0;
};

// libre's callbacks of one call (arg: the Call).
struct CallHandlers {
    static void rtp(const sa*, const rtp_header* hdr, mbuf* mb, void* arg) {
        auto* call = static_cast<SipAgent::Call*>(arg);
        // Noted before the packet is read, so a packet that is neither audio nor a key also counts
        // as a sign of life.
        call->last_rtp_ms = now_ms();
        SipLine& line = call->agent->rack_->line(call->line);
        MediaPacket packet;
        const RtpReceived got =
            read_rtp(*hdr, mb, call->events.get(), call->media.telev_pt, call->id, packet);
        // A key acts on the line and needs the rack's lock. Audio goes into the line's queue
        // without it, so the frequent case does not wait for the pump.
        if (got.kind == RtpReceived::Kind::Key) {
            std::lock_guard lock(call->agent->rack_->mutex());
            line.press(call->id, got.key);
        } else if (got.kind == RtpReceived::Kind::Audio) {
            line.inbound().push(packet); // full: the pump is behind, the packet is lost
        }
    }
    // A far end that sends no audio but still sends RTCP is thus not ended by check_timeouts().
    static void rtcp(const sa*, rtcp_msg*, void* arg) {
        static_cast<SipAgent::Call*>(arg)->last_rtp_ms = now_ms();
    }
    static int offer(mbuf** descp, const sip_msg* msg, void* arg) {
        auto* call = static_cast<SipAgent::Call*>(arg);
        if (mbuf_get_left(msg->mb) > 0) { // a re-INVITE with a new offer: follow its address
            const MediaAnswer again =
                answer_offer({reinterpret_cast<const char*>(mbuf_buf(msg->mb)), mbuf_get_left(msg->mb)},
                             call->agent->options_.listen_ip, sa_port(rtp_local(call->rtp.get())));
            // The line was told its payload type when the call was set up, so a new offer may move
            // the address but not the codec: a call on type 8 whose new offer is answered with
            // type 0 is refused. The check comes before any assignment, so a refused offer leaves
            // the call's media and address as they were.
            if (!again.accepted || again.pt != call->media.pt)
                return EPROTO;
            call->media = again;
            sa_set_str(&call->remote, again.remote_ip.c_str(), again.remote_port);
        }
        *descp = mbuf_alloc(call->media.sdp.size());
        if (*descp == nullptr)
            return ENOMEM;
        mbuf_write_str(*descp, call->media.sdp.c_str());
        // Writing moved the position to the end; libre reads from the position, so without this
        // the body would be empty.
        mbuf_set_pos(*descp, 0);
        return 0;
    }
    static int answer(const sip_msg*, void*) { return 0; }
    // Nothing is left to do at the ACK: answer() already started the call when it sent the 200.
    static void established(const sip_msg*, void*) {}
    static void info(struct sip* sip, const sip_msg* msg, void* arg) {
        auto* call = static_cast<SipAgent::Call*>(arg);
        if (msg_ctype_cmp(&msg->ctyp, "application", "dtmf-relay")) {
            const char key =
                dtmf_relay_key({reinterpret_cast<const char*>(mbuf_buf(msg->mb)), mbuf_get_left(msg->mb)});
            // A body without a readable key presses nothing but still gets the 200, as its type
            // was understood.
            if (key != 0) {
                std::lock_guard lock(call->agent->rack_->mutex());
                call->agent->rack_->line(call->line).press(call->id, key);
            }
            sip_reply(sip, msg, 200, "OK");
            return;
        }
        sip_reply(sip, msg, 415, "Unsupported Media Type");
    }
    // A call out: 1xx from the trunk; a 183 with SDP brings its early media,
    // one without is taken as ringing.
    static void progress(const sip_msg* msg, void* arg) {
        auto* call = static_cast<SipAgent::Call*>(arg);
        // take_media() comes last in the condition because it changes the call: SDP in a 180, for
        // instance, is not taken.
        const bool early_media = msg->scode == 183 && mbuf_get_left(msg->mb) > 0 && take_media(*call, msg);
        // A 183 without usable SDP is reported as 180, while one with early media stays 183; other
        // codes pass unchanged.
        const int code = msg->scode == 183 && !early_media ? 180 : msg->scode;
        std::lock_guard lock(call->agent->rack_->mutex());
        call->agent->rack_->line(call->line)
            .outbound_answer(call->id, code, early_media ? std::optional(setup_of(*call)) : std::nullopt);
    }
    // A call out: the SDP answer of the 2xx.
    static int answer_of_call_out(const sip_msg* msg, void* arg) {
        // The error tells libre that the 2xx brought no SDP this side can use.
        return take_media(*static_cast<SipAgent::Call*>(arg), msg) ? 0 : EPROTO;
    }
    static void call_out_established(const sip_msg*, void* arg) {
        auto* call = static_cast<SipAgent::Call*>(arg);
        // This sets answered before the line hears of it, so when the call ends later, closed()
        // reports a cleared call and not a refused one.
        call->agent->start_rtcp(*call);
        std::fprintf(stderr, "linecard-sip: line %zu: call out answered\n", call->line + 1);
        std::lock_guard lock(call->agent->rack_->mutex());
        call->agent->rack_->line(call->line).outbound_answer(call->id, 200, setup_of(*call));
    }
    // The far end's SDP (an answer, read as answer_offer reads an offer).
    static bool take_media(SipAgent::Call& call, const sip_msg* msg) {
        const MediaAnswer media =
            answer_offer({reinterpret_cast<const char*>(mbuf_buf(msg->mb)), mbuf_get_left(msg->mb)},
                         call.agent->options_.listen_ip, sa_port(rtp_local(call.rtp.get())));
        // Nothing has been stored yet, so after unusable SDP the media of an earlier 183 stay in
        // force.
        if (!media.accepted)
            return false;
        call.media = media;
        sa_set_str(&call.remote, media.remote_ip.c_str(), media.remote_port);
        // SDP can come twice, in a 183 and again in the 2xx. The telephone-event state made the
        // first time is kept. A negative telev_pt means that none was agreed.
        if (media.telev_pt >= 0 && !call.events)
            telev_alloc(call.events.out(), static_cast<uint32_t>(media.ptime_ms));
        return true;
    }
    // The answer to a REFER: 2xx, the far end calls the target, so this leg ends.
    static void referred(int err, const sip_msg* msg, void* arg) {
        auto* call = static_cast<SipAgent::Call*>(arg);
        SipAgent* agent = call->agent;
        if (msg != nullptr && msg->scode < 200)
            return; // libre has let go of the request (refer_request) by now
        // A 3xx counts as a refusal too: the REFER is not sent elsewhere, and the call stays up.
        if (err != 0 || msg == nullptr || msg->scode >= 300) {
            std::fprintf(stderr, "linecard-sip: line %zu: transfer refused (%s), the call goes on\n",
                         call->line + 1, msg != nullptr ? answer_text(msg).c_str() : std::strerror(err));
            return;
        }
        std::fprintf(stderr, "linecard-sip: line %zu: transferred (%s)\n", call->line + 1,
                     answer_text(msg).c_str());
        // Copied out because the erase below destroys the Call. The line is told first, while
        // call->line can still be read, and the lock is released before the session goes.
        const uint32_t id = call->id;
        {
            std::lock_guard lock(agent->rack_->mutex());
            agent->rack_->line(call->line).far_end_cleared(id);
        }
        agent->calls_.erase(id); // BYE
    }
    static MediaSetup setup_of(const SipAgent::Call& call) {
        return {call.media.pt, call.media.ptime_ms, static_cast<bool>(call.events)};
    }
    static void closed(int err, const sip_msg* msg, void* arg) {
        auto* call = static_cast<SipAgent::Call*>(arg);
        SipAgent* agent = call->agent;
        const uint32_t id = call->id;
        // True when a call to the trunk ends before its 2xx. An incoming call that its caller
        // cancels while it rings is not refused but cleared, like one that ends after the answer.
        const bool refused = call->outbound && !call->answered;
        if (refused)
            std::fprintf(stderr, "linecard-sip: line %zu: call out refused: %s\n", call->line + 1,
                         msg != nullptr ? answer_text(msg).c_str() : std::strerror(err));
        {
            std::lock_guard lock(agent->rack_->mutex());
            SipLine& line = agent->rack_->line(call->line);
            // The line gets the final SIP code, such as 486 for a busy number, or 0 when the call
            // failed without any answer.
            if (refused)
                line.outbound_answer(id, msg != nullptr ? msg->scode : 0, std::nullopt);
            else
                line.far_end_cleared(id);
        }
        agent->calls_.erase(id); // the session is released here; it has ended already
    }
};

SipAgent::SipAgent(AgentOptions options, PortMap map)
    : options_(std::move(options)), map_(std::move(map)),
      rate_(options_.invites_per_second, 2 * options_.invites_per_second) {}

// The order matters: calls hold sessions and RTP sockets, the trunk registration uses the stack,
// and releasing any of them needs libre, which therefore closes last. Each step also works after
// an open() that failed halfway.
SipAgent::~SipAgent() {
    calls_.clear();
    trunk_.reset();
    listener_.reset();
    sessions_.reset();
    sip_.reset();
    queue_.reset();
    tick_.close();
    if (drain_fd_ >= 0) {
        // The descriptor must leave libre's poll set before it is closed, and that works only
        // while libre is up.
        if (libre_)
            fd_close(drain_fd_);
        close(drain_fd_);
    }
    if (libre_)
        libre_close();
}

bool SipAgent::open(std::string& error) {
    const auto fail = [&error](const char* what, int err) {
        error = std::string(what) + ": " + std::strerror(err);
        return false;
    };
    if (const int err = libre_init())
        return fail("libre", err);
    // Set at once, so the destructor closes libre even when a later step of open() fails.
    libre_ = true;
    sa local{};
    if (sa_set_str(&local, options_.listen_ip.c_str(), options_.listen_port) != 0) {
        error = "--listen " + options_.listen_ip + ": not an IP address";
        return false;
    }
    if (int err = sip_alloc(sip_.out(), nullptr, 32, 32, 32, "linecard-sip", on_exit, this))
        return fail("SIP stack", err);
    if (int err = sip_transp_add(sip_.get(), SIP_TRANSP_UDP, &local))
        return fail(("UDP " + options_.listen_ip + ":" + std::to_string(options_.listen_port)).c_str(), err);
    if (int err = sip_transp_add(sip_.get(), SIP_TRANSP_TCP, &local))
        return fail(("TCP " + options_.listen_ip + ":" + std::to_string(options_.listen_port)).c_str(), err);
    if (int err = sip_listen(listener_.out(), sip_.get(), true, on_request, this))
        return fail("SIP listener", err);
    if (int err = sipsess_listen(sessions_.out(), sip_.get(), 64, on_connect, this))
        return fail("SIP sessions", err);
    if (int err = mqueue_alloc(queue_.out(), on_event, this))
        return fail("message queue", err);
    if (int err = tick_.open(on_tick, this))
        return fail("tick", err);
    sigset_t drain;
    sigemptyset(&drain);
    sigaddset(&drain, SIGUSR1);
    sigaddset(&drain, SIGUSR2);
    // Unblocked, these signals would end the process by default instead of waiting to be read from
    // the signalfd. The mask covers this thread and the ones it starts afterwards.
    pthread_sigmask(SIG_BLOCK, &drain, nullptr);
    drain_fd_ = signalfd(-1, &drain, SFD_NONBLOCK | SFD_CLOEXEC);
    if (drain_fd_ < 0)
        return fail("drain signals", errno);
    if (int err = fd_listen(drain_fd_, FD_READ, on_drain, this))
        return fail("drain signals", err);
    // Comes last because the registration sends through the stack set up above. With a trunk
    // configured, trunk_status must be set too, as it is dereferenced here.
    if (options_.trunk) {
        trunk_ = std::make_unique<TrunkRegistration>(sip_.get(), *options_.trunk, *options_.trunk_status);
        return trunk_->start(error);
    }
    return true;
}

void SipAgent::on_drain(int, void* arg) {
    auto* agent = static_cast<SipAgent*>(arg);
    signalfd_siginfo info{};
    // Reads until the queue is empty; the descriptor does not block, so the last read fails and
    // ends the loop.
    while (read(agent->drain_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        // SIGUSR1 starts draining and SIGUSR2 ends it. A signal that asks for the present state is
        // skipped, so it is not logged again.
        const bool drain = info.ssi_signo == SIGUSR1;
        if (drain == agent->draining_)
            continue;
        agent->draining_ = drain;
        if (drain)
            std::fprintf(stderr, "linecard-sip: draining: new calls get 503, %zu calls in progress go on\n",
                         agent->calls_.size());
        else
            std::fprintf(stderr, "linecard-sip: taking calls again\n");
    }
}

// Blocks until on_exit() cancels the loop at the end of shut_down(). g_agent is set first because
// libre's signal handler gets only the signal number.
void SipAgent::run() {
    g_agent = this;
    re_main(on_signal);
    g_agent = nullptr;
}

void SipAgent::on_signal(int) {
    if (g_agent != nullptr)
        g_agent->shut_down();
}

void SipAgent::shut_down() {
    // A second signal during the shutdown finds closing_ set and does nothing.
    if (closing_)
        return;
    // Set before any call is touched: from here new INVITEs get 503 and call_out() gives up, so
    // calls_ does not fill again while the BYEs go out.
    closing_ = true;
    if (other_ != nullptr)
        other_->shut_down();
    for (auto& [id, call] : calls_) {
        // An incoming call that still rings needs a final answer of its own. An unanswered
        // outgoing one is cancelled when its session is released.
        if (!call->answered && !call->outbound)
            sipsess_reject(call->session.get(), 503, "Service Unavailable", nullptr);
        std::lock_guard lock(rack_->mutex());
        rack_->line(call->line).far_end_cleared(id);
    }
    calls_.clear();               // each answered session says BYE as it is released
    trunk_.reset();               // the trunk's binding is removed
    sip_close(sip_.get(), false); // on_exit once the BYEs are done
}

void SipAgent::on_exit(void*) {
    re_cancel();
}

void SipAgent::post(int kind, size_t line, uint32_t call, char key) {
    const uintptr_t packed = static_cast<uintptr_t>(call) << 32 | static_cast<uint32_t>(line);
    mqueue_push(queue_.get(), kind | static_cast<uint8_t>(key) << 8, reinterpret_cast<void*>(packed));
}

void SipAgent::answered(size_t line, uint32_t call) {
    post(kAnswered, line, call);
}
void SipAgent::hung_up(size_t line, uint32_t call) {
    post(kHungUp, line, call);
}
void SipAgent::no_answer(size_t line, uint32_t call) {
    post(kNoAnswer, line, call);
}
void SipAgent::flashed(size_t line, uint32_t call) {
    post(kFlashed, line, call);
}
void SipAgent::send_key(size_t line, uint32_t call, char key) {
    post(kSendKey, line, call, key);
}
void SipAgent::dialled(size_t line) {
    // There is no call yet, hence 0: call_out() gives it an id.
    post(kDialled, line, 0);
}
void SipAgent::transfer(size_t line, uint32_t call) {
    post(kTransfer, line, call);
}

void SipAgent::on_event(int id, void* data, void* arg) {
    auto* agent = static_cast<SipAgent*>(arg);
    const auto packed = reinterpret_cast<uintptr_t>(data);
    const auto call_id = static_cast<uint32_t>(packed >> 32);
    // Handled before the lookup, since a dialled number has no entry in calls_ yet.
    if ((id & 0xFF) == kDialled)
        return agent->call_out(static_cast<uint32_t>(packed));
    // Events carry an id and not a pointer, because the call may be gone by the time the queue is
    // read.
    const auto it = agent->calls_.find(call_id);
    if (it == agent->calls_.end())
        return; // ended meanwhile
    Call& call = *it->second;
    switch (id & 0xFF) {
    case kAnswered:
        agent->answer(call);
        break;
    case kHungUp:
        // The reference taken above is dead after this, so nothing may use it below.
        agent->calls_.erase(it); // BYE
        break;
    case kNoAnswer:
        agent->end(call_id, 480, "Temporarily Unavailable");
        break;
    case kFlashed:
        std::fprintf(stderr, "linecard-sip: line %zu flashed\n", call.line + 1);
        break;
    case kTransfer:
        agent->refer(call);
        break;
    case kSendKey:
        // Without agreed telephone-events the key is dropped. Otherwise the event is started and
        // ended at once; id >> 8 recovers the key, so 0x3505 gives '5'. The packets themselves
        // leave in send_packets().
        if (call.events) {
            telev_send(call.events.get(), telev_digit2code(id >> 8), false);
            telev_send(call.events.get(), 0, true);
        }
        break;
    default:
        break;
    }
}

void SipAgent::end(uint32_t id, uint16_t code, const char* reason) {
    const auto it = calls_.find(id);
    if (it == calls_.end())
        return;
    // Only an unanswered call can be refused with a code; for an answered one the erase alone
    // sends the BYE.
    if (!it->second->answered)
        sipsess_reject(it->second->session.get(), code, reason, nullptr);
    calls_.erase(it);
}

void SipAgent::answer(Call& call) {
    // A repeated event must not send a second 200 or restart the time-out.
    if (call.answered)
        return;
    ReRef<mbuf> body(mbuf_alloc(call.media.sdp.size()));
    mbuf_write_str(body.get(), call.media.sdp.c_str());
    mbuf_set_pos(body.get(), 0);
    if (sipsess_answer(call.session.get(), 200, "OK", body.get(), nullptr) != 0) {
        // Posts an event instead of erasing here, because the caller still holds a reference to
        // this call. The erase follows in a later pass of the loop.
        hung_up(call.line, call.id);
        return;
    }
    start_rtcp(call);
}

void SipAgent::start_rtcp(Call& call) {
    call.answered = true;
    // The silence is counted from the answer. Left at 0, a call whose far end had sent nothing yet
    // would look silent for the clock's whole run and be ended at the first check.
    call.last_rtp_ms = now_ms();
    sa rtcp = call.remote;
    // RTCP goes to the port after RTP's, by the usual convention: RTP to 20000, RTCP to 20001.
    sa_set_port(&rtcp, static_cast<uint16_t>(sa_port(&call.remote) + 1));
    rtcp_start(call.rtp.get(), "linecard-sip", &rtcp);
}

void SipAgent::call_out(size_t line) {
    // Taken before the line is asked, so that the line knows its call by this id from the start. A
    // call that is not placed just leaves a gap in the numbers.
    const uint32_t id = next_call_++;
    std::optional<std::string> number;
    {
        std::lock_guard lock(rack_->mutex());
        number = rack_->line(line).take_dialled(id);
    }
    if (!number)
        return; // the port went on-hook meanwhile
    // Once the line has handed over its number it waits for an outcome, so each failure below must
    // pass here; 0 stands for no SIP answer. It takes the rack's lock itself and must be called
    // without it.
    const auto give_up = [&](const char* why) {
        std::fprintf(stderr, "linecard-sip: line %zu: call out not placed: %s\n", line + 1, why);
        std::lock_guard lock(rack_->mutex());
        rack_->line(line).outbound_answer(id, 0, std::nullopt);
    };
    if (!options_.trunk)
        return give_up("no trunk (--register)");
    if (closing_)
        return give_up("stopping");
    // Owned here until the INVITE is out, so each early return frees the RTP port and the session.
    auto call = std::make_unique<Call>();
    call->agent = this;
    call->id = id;
    call->line = line;
    call->outbound = true;
    sa rtp_address{};
    sa_set_str(&rtp_address, options_.listen_ip.c_str(), 0);
    if (rtp_listen(call->rtp.out(), IPPROTO_UDP, &rtp_address, options_.rtp_min, options_.rtp_max, true,
                   CallHandlers::rtp, CallHandlers::rtcp, call.get()) != 0)
        return give_up("no RTP port free");
    // The RTP socket must be open by now, as the offer names the port it was given.
    const std::string offer = make_offer(options_.listen_ip, sa_port(rtp_local(call->rtp.get())));
    ReRef<mbuf> body(mbuf_alloc(offer.size() + 1));
    if (offer.empty() || !body)
        return give_up("no SDP offer");
    mbuf_write_str(body.get(), offer.c_str());
    mbuf_set_pos(body.get(), 0);
    const TrunkAccount& trunk = *options_.trunk;
    const std::string to = "sip:" + uri_user(*number) + "@" + trunk.host;
    const std::string from = trunk.aor();
    // libre keeps the pointer to the trunk account to answer a digest challenge later, so
    // options_.trunk must stay in place while calls run.
    if (sipsess_connect(call->session.out(), sessions_.get(), to.c_str(), nullptr, from.c_str(),
                        trunk.user.c_str(), nullptr, 0, "application/sdp", body.get(),
                        TrunkAccount::credentials, const_cast<TrunkAccount*>(&trunk), false,
                        CallHandlers::offer, CallHandlers::answer_of_call_out, CallHandlers::progress,
                        CallHandlers::call_out_established, CallHandlers::info, nullptr, CallHandlers::closed,
                        call.get(), "%s", kAllow) != 0)
        return give_up("INVITE not sent");
    std::fprintf(stderr, "linecard-sip: line %zu: calling %s\n", line + 1, to.c_str());
    // Stored only after the INVITE was sent. The handlers run in this same loop and cannot look
    // for the call before this function returns.
    calls_.emplace(id, std::move(call));
}

void SipAgent::refer(Call& call) {
    std::optional<std::string> number;
    {
        std::lock_guard lock(rack_->mutex());
        // The number is taken from the line even if the call turns out not to be answered; it is
        // then dropped.
        number = rack_->line(call.line).take_transfer(call.id);
    }
    if (!number || !call.answered)
        return;
    // One REFER at a time: a second would overwrite the handle of the one still waiting for its
    // answer.
    if (call.refer_request) {
        std::fprintf(stderr, "linecard-sip: line %zu: a transfer is already on its way\n", call.line + 1);
        return;
    }
    // The dialled digits name a user only, so a host is needed: the trunk's, or else that of the
    // calling side. Dialling 12# gives sip:12%23@ followed by that host.
    const std::string host = options_.trunk ? options_.trunk->host : call.far_host;
    const std::string target = "sip:" + uri_user(*number) + "@" + host;
    const std::string contact = "sip:" + (options_.trunk ? options_.trunk->user : std::string("linecard")) +
                                "@" + options_.listen_ip + ":" + std::to_string(options_.listen_port);
    // Refer-Sub: false (RFC 4488): no NOTIFYs of the transfer's progress; the
    // 2xx to the REFER is taken as done, as a blind transfer needs no more.
    if (sip_drequestf(call.refer_request.out(), sip_.get(), true, "REFER", sipsess_dialog(call.session.get()),
                      0, nullptr, nullptr, CallHandlers::referred, &call,
                      "Refer-To: <%s>\r\nRefer-Sub: false\r\nContact: <%s>\r\nContent-Length: 0\r\n\r\n",
                      target.c_str(), contact.c_str()) != 0) {
        std::fprintf(stderr, "linecard-sip: line %zu: transfer to %s not sent\n", call.line + 1,
                     target.c_str());
        return;
    }
    std::fprintf(stderr, "linecard-sip: line %zu: transferring to %s\n", call.line + 1, target.c_str());
}

bool SipAgent::on_request(const sip_msg* msg, void* arg) {
    auto* agent = static_cast<SipAgent*>(arg);
    // False leaves the request to libre's other listeners.
    if (pl_strcmp(&msg->met, "OPTIONS") != 0)
        return false;
    if (!any_contains(agent->options_.allow, sa_in(&msg->src))) {
        sip_reply(agent->sip_.get(), msg, 403, "Forbidden");
        return true;
    }
    bool free = false;
    {
        std::lock_guard lock(agent->rack_->mutex());
        for (size_t i = 0; i < agent->rack_->line_count() && !free; ++i)
            free = agent->rack_->line(i).free();
        // A peer that probes with OPTIONS thus gets 503 also when all lines are busy or no engine
        // is attached, not just while draining or stopping.
        free = free && agent->rack_->engine_attached() && !agent->closing_ && !agent->draining_;
    }
    if (free)
        sip_replyf(agent->sip_.get(), msg, 200, "OK",
                   "%sAccept: application/sdp\r\nContent-Length: 0\r\n\r\n", kAllow);
    else
        sip_replyf(agent->sip_.get(), msg, 503, "Service Unavailable",
                   "%sRetry-After: %d\r\nContent-Length: 0\r\n\r\n", kAllow, kRetryAfterS);
    return true;
}

void SipAgent::on_connect(const sip_msg* msg, void* arg) {
    static_cast<SipAgent*>(arg)->incoming(msg);
}

void SipAgent::incoming(const sip_msg* msg) {
    // Asked before the allow list and the rate limit, so those two do not apply to an INVITE from
    // a set's phone.
    if (other_ != nullptr && other_->take_invite(msg))
        return;
    struct sip* sip = sip_.get();
    // A refusal gets a server transaction of its own (it repeats the answer
    // to a repeated INVITE and takes the ACK).
    const auto refuse = [&](uint16_t code, const char* reason) {
        sip_strans* transaction = nullptr;
        sip_treply(&transaction, sip, msg, code, reason);
    };
    const auto unavailable = [&] {
        sip_strans* transaction = nullptr;
        sip_treplyf(&transaction, nullptr, sip, msg, false, 503, "Service Unavailable",
                    "Retry-After: %d\r\nContent-Length: 0\r\n\r\n", kRetryAfterS);
    };
    const uint32_t source = sa_in(&msg->src);
    if (!any_contains(options_.allow, source))
        return refuse(403, "Forbidden");
    // admit() is asked last, so calls turned away while draining or stopping do not reach the rate
    // count.
    if (closing_ || draining_ || !rate_.admit(source, now_ms()))
        return unavailable();
    sip_reply(sip, msg, 100, "Trying"); // at once, before the line is chosen
    if (mbuf_get_left(msg->mb) == 0)    // an INVITE without an offer is not taken yet
        return refuse(488, "Not Acceptable Here");

    std::optional<size_t> line;
    bool attached = false;
    {
        std::lock_guard lock(rack_->mutex());
        attached = rack_->engine_attached();
        // The line is chosen here but not yet taken: the lock is released while RTP and the
        // session are set up, and ring() below settles whether it is still free.
        if (attached)
            line = map_.choose(called_number(msg), [this](size_t i) { return rack_->line(i).free(); });
    }
    // Without an engine the caller is told to try again later (503 with Retry-After); with one but
    // no free line it hears busy (486).
    if (!attached)
        return unavailable();
    if (!line)
        return refuse(486, "Busy Here");

    // Held locally until the line rings, so each refusal below also frees the RTP port.
    auto call = std::make_unique<Call>();
    call->agent = this;
    call->id = next_call_++;
    call->line = *line;
    sa rtp_address{};
    sa_set_str(&rtp_address, options_.listen_ip.c_str(), 0);
    if (rtp_listen(call->rtp.out(), IPPROTO_UDP, &rtp_address, options_.rtp_min, options_.rtp_max, true,
                   CallHandlers::rtp, CallHandlers::rtcp, call.get()) != 0)
        return unavailable();
    // Needs the open RTP socket, since the answer must name its port. The SDP is kept in media and
    // sent later, by answer() or offer().
    call->media = answer_offer({reinterpret_cast<const char*>(mbuf_buf(msg->mb)), mbuf_get_left(msg->mb)},
                               options_.listen_ip, sa_port(rtp_local(call->rtp.get())));
    if (!call->media.accepted)
        return refuse(488, "Not Acceptable Here");
    call->far_host = far_host_of(msg->from.uri);
    sa_set_str(&call->remote, call->media.remote_ip.c_str(), call->media.remote_port);

    CallerIdInput who;
    who.from = identity_of(msg->from.dname, msg->from.uri);
    sip_addr asserted{};
    // A header that does not parse is treated as if it were absent.
    if (const sip_hdr* pai = sip_msg_hdr(msg, SIP_HDR_P_ASSERTED_IDENTITY);
        pai != nullptr && sip_addr_decode(&asserted, &pai->val) == 0) {
        who.has_asserted = true;
        who.asserted = identity_of(asserted.dname, asserted.uri);
    }
    who.peer_trusted = any_contains(options_.trusted, source);
    if (const sip_hdr* privacy = sip_msg_hdr(msg, SIP_HDR_PRIVACY))
        who.privacy = view(privacy->val);
    const CallerId caller = choose_caller_id(who);

    // Sends the 180 and makes the session. From here on the INVITE belongs to the session, so a
    // later refusal goes through sipsess_reject() and no longer through refuse().
    if (sipsess_accept(call->session.out(), sessions_.get(), msg, 180, "Ringing", "linecard",
                       "application/sdp", nullptr, nullptr, nullptr, false, CallHandlers::offer,
                       CallHandlers::answer, CallHandlers::established, CallHandlers::info, nullptr,
                       CallHandlers::closed, call.get(), "%s", kAllow) != 0)
        return refuse(500, "Server Internal Error");
    if (call->media.telev_pt >= 0)
        telev_alloc(call->events.out(), static_cast<uint32_t>(call->media.ptime_ms));
    const MediaSetup media{call->media.pt, call->media.ptime_ms, static_cast<bool>(call->events)};
    bool rang = false;
    {
        std::lock_guard lock(rack_->mutex());
        rang = rack_->line(*line).ring(call->id, caller, sim::callerid_time_now(), media);
    }
    // The line was taken or went off-hook between the choice and this point.
    if (!rang) {
        sipsess_reject(call->session.get(), 486, "Busy Here", nullptr);
        return;
    }
    // The line may already have reported an answer, but that waits in the message queue until this
    // handler returns, so on_event() finds the call here.
    calls_.emplace(call->id, std::move(call));
}

std::string_view SipAgent::called_number(const sip_msg* msg) const {
    // A trunk sends its calls to the contact registered there: the number
    // dialled is then the To user.
    if (options_.trunk && view(msg->uri.user) == options_.trunk->user)
        return view(msg->to.uri.user);
    return view(msg->uri.user);
}

void SipAgent::on_tick(int, void* arg) {
    auto* agent = static_cast<SipAgent*>(arg);
    // Several ticks may have passed since the last wake-up; the packets of all of them leave in
    // one go.
    const uint64_t ticks = agent->tick_.take();
    if (ticks == 0)
        return;
    agent->send_packets();
    // Adds the ticks that passed, not the wake-ups, so a late loop does not stretch the interval:
    // 97 plus 4 gives 101, which triggers the check and restarts the count at 0.
    agent->ticks_ += static_cast<uint32_t>(ticks);
    if (agent->ticks_ >= kTimeoutCheckTicks) {
        agent->ticks_ = 0;
        agent->check_timeouts(now_ms());
    }
}

void SipAgent::send_packets() {
    // One buffer serves all calls in turn, so nothing may keep it after its packet is sent.
    mbuf* mb = tick_.packet();
    for (auto& [id, call] : calls_) {
        if (!call->answered)
            continue;
        RtpSender sender{call->rtp.get(), &call->remote, call->events.get(), call->media.telev_pt,
                         call->event_timestamp};
        send_waiting(sender, rack_->line(call->line).outbound(), id, mb);
        // The sender is a temporary; without copying this back, a key that lasts over several
        // ticks would lose its timestamp.
        call->event_timestamp = sender.event_timestamp;
    }
}

void SipAgent::check_timeouts(uint64_t now) {
    // Zero or less turns the time-out off.
    if (options_.rtp_timeout_s <= 0)
        return;
    // The ids are collected first, because erasing a call inside the loop over calls_ would
    // invalidate its iterator.
    std::vector<uint32_t> silent;
    // The limit itself is still allowed: with 30 s, 30000 ms of silence passes and 30001 ends the
    // call. Calls that still ring are left out.
    for (const auto& [id, call] : calls_)
        if (call->answered && now - call->last_rtp_ms > static_cast<uint64_t>(options_.rtp_timeout_s) * 1000)
            silent.push_back(id);
    for (uint32_t id : silent) {
        Call& call = *calls_[id];
        std::fprintf(stderr, "linecard-sip: line %zu: no RTP for %d s, call ended\n", call.line + 1,
                     options_.rtp_timeout_s);
        {
            // The line is cleared while the Call still exists to name it, and the lock ends before
            // the erase sends the BYE.
            std::lock_guard lock(rack_->mutex());
            rack_->line(call.line).far_end_cleared(id);
        }
        calls_.erase(id); // BYE
    }
}

} // namespace sipcard
