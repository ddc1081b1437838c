// SPDX-License-Identifier: Apache-2.0
// sip_main.cpp: linecard-sip, a card whose lines are SIP calls.
#include "audio_pump.h"
#include "private_file.h"
#include "server.h"
#include "set_agent.h"
#include "sip_agent.h"
#include "sip_rack.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// The defaults and ranges in this text are typed by hand: they repeat the initial values in
// AgentOptions and main and the bounds main passes to parse_long, so a change there needs the same
// change here.
constexpr const char* kUsage =
    "Usage: linecard-sip [--device-dir DIR] [--listen ADDR:PORT] [--lines N] [--cards K]\n"
    "                    [--port-map FILE] [--rtp-ports A-B] [--rtp-timeout S] [--allow CIDR]...\n"
    "                    [--trust CIDR]... [--invite-rate N] [--flash-max MS] [--capabilities LIST]\n"
    "                    [--register sip:USER@HOST[:PORT] --password-file FILE [--auth-user NAME]]\n"
    "                    [--users FILE [--sets N]] [--help] [--version]\n"
    "Answers SIP calls on the lines of virtual telephony cards that the engine opens.\n"
    "  --device-dir DIR   device directory (default $LINECARD_DEVICE_DIR, else /run/linecard)\n"
    "  --listen ADDR:PORT SIP over UDP and TCP (default 127.0.0.1:5060)\n"
    "  --lines N          SIP lines per card, 1-16 (default 8); a card has 8 or 16 ports\n"
    "  --cards K          cards, 1-15 (default 1)\n"
    "  --port-map FILE    lines by dialled number: \"LINE NUMBER...\" or \"LINE *\" per line\n"
    "  --rtp-ports A-B    local RTP/RTCP ports (default 20000-20999)\n"
    "  --rtp-timeout S    a call without RTP for S seconds is ended, 0 never (default 30)\n"
    "  --allow CIDR       peers that may call (default 127.0.0.0/8); repeatable\n"
    "  --trust CIDR       peers whose P-Asserted-Identity is shown; repeatable\n"
    "  --invite-rate N    INVITEs per second from one source (default 50)\n"
    "  --flash-max MS     an on-hook up to MS is a flash, not a hang-up (default 350)\n"
    "  --capabilities L   what the cards announce: none, or a comma list of early-caller-id,\n"
    "                     far-end-cleared, digital (default all three)\n"
    "  --users FILE       telephone sets' phones: \"EXTENSION PASSWORD [NAME]\" per line, mode 0600\n"
    "  --sets N           FXS ports for SIP phones, 1-16, on a card after the lines (default:\n"
    "                     one per user); set k is the k-th user of --users\n"
    "  --register AOR     register at a SIP trunk as sip:USER@HOST[:PORT]; the engine's calls out\n"
    "                     go to HOST; its calls arrive on this server's contact (allow its address)\n"
    "  --password-file F  the trunk's digest password, alone on one line; mode 0600 or stricter\n"
    "  --auth-user NAME   the digest user name, when it is not USER\n"
    "Prints \"ready\" once SIP and every card socket listen; SIGINT or SIGTERM ends every\n"
    "call with BYE, removes the sockets and exits.\n";

// Returns the exit status so that main can leave with "return usage_error(...)". Status 2 means
// the command line or a file it names was refused; main returns 1 when opening SIP or the card
// sockets fails.
int usage_error(const std::string& message) {
    std::fprintf(stderr, "linecard-sip: %s\n%s", message.c_str(), kUsage);
    return 2;
}

// The whole text must be one decimal number: for "80x" strtol stops at the x, so *end is not the
// terminator and the result is false. Empty text needs its own test, because end then points at
// the terminator. A number too big for long comes back as LONG_MAX, which the callers' bounds
// exclude. value is overwritten even on failure, so a caller may not go on with its default after
// false.
bool parse_long(const std::string& text, long low, long high, long& value) {
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && value >= low && value <= high;
}

// Gives the capability byte, or nullopt as soon as one name is unknown. "none" counts only as the
// whole text: "none,digital" is refused, since the loop does not know that word. A name given
// twice changes nothing, because the bits are ORed.
std::optional<uint8_t> parse_capabilities(const std::string& text) {
    if (text == "none")
        return uint8_t{0};
    uint8_t caps = 0;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (item == "early-caller-id")
            caps |= sim::kCapEarlyCallerId;
        else if (item == "far-end-cleared")
            caps |= sim::kCapFarEndCleared;
        else if (item == "digital")
            caps |= sim::kCapDigital;
        else
            return std::nullopt;
    }
    return caps;
}

} // namespace

// Works in three stages: read and check every option, build and open the objects, then start the
// threads and stay in the SIP loop. The locals' order of declaration matters, since they are
// destroyed in reverse and the later ones hold references or pointers to earlier ones.
int main(int argc, char** argv) {
    std::string dir = sim::default_device_dir();
    sipcard::AgentOptions agent_options;
    // sets stays 0 until --sets is given; the option accepts 1 and up, so 0 can stand for "not
    // given" when the users are counted below.
    long lines = 8, cards = 1, flash_max = 350, sets = 0;
    std::string map_file, users_file;
    uint8_t capabilities = sim::kCapEarlyCallerId | sim::kCapFarEndCleared | sim::kCapDigital;
    bool allow_given = false;
    std::string register_uri, password_file, auth_user;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::printf("%s", kUsage);
            return 0;
        }
        if (arg == "--version") {
            std::printf("linecard-sip %s\n", LINECARD_VERSION);
            return 0;
        }
        // Past this point every option takes a value, which is why --help and --version are
        // handled before it. The value is the next argument whatever it looks like, even if it
        // starts with dashes.
        if (i + 1 >= argc)
            return usage_error(arg.starts_with("--") ? arg + " needs a value"
                                                     : "unknown argument '" + arg + "'");
        const std::string value = argv[++i];
        long n = 0;
        if (arg == "--device-dir") {
            dir = value;
        } else if (arg == "--listen") {
            const size_t colon = value.rfind(':');
            if (colon == std::string::npos || !parse_long(value.substr(colon + 1), 1, 65535, n))
                return usage_error("--listen " + value + ": give ADDR:PORT");
            agent_options.listen_ip = value.substr(0, colon);
            agent_options.listen_port = static_cast<uint16_t>(n);
        } else if (arg == "--lines") {
            if (!parse_long(value, 1, 16, lines))
                return usage_error("--lines " + value + ": from 1 to 16");
        } else if (arg == "--cards") {
            if (!parse_long(value, 1, 15, cards))
                return usage_error("--cards " + value + ": from 1 to 15");
        } else if (arg == "--port-map") {
            map_file = value;
        } else if (arg == "--rtp-ports") {
            // The tests run left to right, so low is already parsed when it sets the lower bound
            // for high: 20000-20000 is refused, 20000-20001 passes. Both bounds fit the uint16_t
            // casts below.
            const size_t dash = value.find('-');
            long low = 0, high = 0;
            if (dash == std::string::npos || !parse_long(value.substr(0, dash), 1024, 65534, low) ||
                !parse_long(value.substr(dash + 1), low + 1, 65535, high))
                return usage_error("--rtp-ports " + value + ": give A-B, 1024 <= A < B <= 65535");
            agent_options.rtp_min = static_cast<uint16_t>(low);
            agent_options.rtp_max = static_cast<uint16_t>(high);
        } else if (arg == "--rtp-timeout") {
            if (!parse_long(value, 0, 3600, n))
                return usage_error("--rtp-timeout " + value + ": seconds from 0 to 3600");
            agent_options.rtp_timeout_s = static_cast<int>(n);
        } else if (arg == "--allow" || arg == "--trust") {
            const auto block = sipcard::parse_cidr(value);
            if (!block)
                return usage_error(arg + " " + value + ": give an IPv4 address or block (a.b.c.d/n)");
            (arg == "--allow" ? agent_options.allow : agent_options.trusted).push_back(*block);
            allow_given = allow_given || arg == "--allow";
        } else if (arg == "--invite-rate") {
            if (!parse_long(value, 1, 100000, n))
                return usage_error("--invite-rate " + value + ": from 1 to 100000");
            agent_options.invites_per_second = static_cast<double>(n);
        } else if (arg == "--flash-max") {
            if (!parse_long(value, 0, 2000, flash_max))
                return usage_error("--flash-max " + value + ": from 0 to 2000 ms");
        } else if (arg == "--users") {
            users_file = value;
        } else if (arg == "--sets") {
            if (!parse_long(value, 1, 16, sets))
                return usage_error("--sets " + value + ": from 1 to 16");
        } else if (arg == "--capabilities") {
            const auto caps = parse_capabilities(value);
            if (!caps)
                return usage_error(
                    "--capabilities " + value +
                    ": none, or early-caller-id, far-end-cleared, digital separated by commas");
            capabilities = *caps;
        } else if (arg == "--register") {
            register_uri = value;
        } else if (arg == "--password-file") {
            password_file = value;
        } else if (arg == "--auth-user") {
            auth_user = value;
        } else {
            return usage_error("unknown argument '" + arg + "'");
        }
    }
    // Any one of the three trunk options asks for a trunk, so --auth-user alone is refused too
    // instead of being ignored.
    if (!register_uri.empty() || !password_file.empty() || !auth_user.empty()) {
        if (register_uri.empty() || password_file.empty())
            return usage_error("--register and --password-file go together");
        std::string error;
        agent_options.trunk = sipcard::parse_trunk_uri(register_uri, error);
        if (!agent_options.trunk)
            return usage_error("--register " + error);
        const auto password = sipcard::read_password_file(password_file, error);
        if (!password)
            return usage_error("--password-file " + error);
        agent_options.trunk->password = *password;
        if (!auth_user.empty() && !sipcard::valid_auth_user(auth_user))
            return usage_error("--auth-user: printable characters but quotes and backslashes, at most 64");
        // Without --auth-user the account keeps the auth_user that parse_trunk_uri left in it.
        if (!auth_user.empty())
            agent_options.trunk->auth_user = auth_user;
    }
    // Loopback is a default, not an addition: once --allow is given, local peers may call only if
    // one of its blocks covers them.
    if (!allow_given)
        agent_options.allow.push_back(*sipcard::parse_cidr("127.0.0.0/8"));
    // Lines are counted across all cards: 2 cards of 8 lines make 16, and the port map is sized
    // and checked against that total.
    const size_t line_total = static_cast<size_t>(lines * cards);
    sipcard::PortMap map(line_total);
    if (!map_file.empty()) {
        std::ifstream in(map_file);
        std::stringstream text;
        text << in.rdbuf();
        std::string error;
        // in reports only whether the file could be opened; an empty file sets the failure state
        // of text, not of in, and so still goes to the parser. error stays empty when the file
        // cannot be read, hence the separate message.
        auto parsed = in ? sipcard::PortMap::parse(text.str(), line_total, error) : std::nullopt;
        if (!parsed)
            return usage_error("--port-map " + map_file + ": " + (in ? error : "cannot be read"));
        map = std::move(*parsed);
    }

    // Copied here because agent_options is moved away further down, and only after the default
    // --allow block has been added, so that both agents accept the same peers.
    sipcard::SetOptions set_options{agent_options.listen_ip, agent_options.listen_port, agent_options.allow,
                                    agent_options.rtp_min,   agent_options.rtp_max,     {}};
    std::optional<sipcard::UsersFile> users;
    if (!users_file.empty()) {
        std::string error;
        users = sipcard::UsersFile::load(users_file, set_options.digest.realm, error);
        if (!users)
            return usage_error("--users " + error);
        const size_t count = users->users().size();
        // Without --sets there is one port per user, so 20 users give sets 20 and fail the upper
        // limit below. With --sets 4 and 2 users the check passes and two ports have no user.
        if (sets == 0)
            sets = static_cast<long>(count);
        if (count == 0 || count > static_cast<size_t>(sets) || sets > 16)
            return usage_error("--users " + users_file + ": " + std::to_string(count) + " users for " +
                               std::to_string(sets) + " sets (1 to 16 users, at most one per set)");
    } else if (sets != 0) {
        return usage_error("--sets needs --users");
    }

    // The card threads leave SIGINT and SIGTERM to libre's loop on this thread.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // With SIGPIPE ignored, a write to a socket whose peer has closed fails with EPIPE instead of
    // ending the process and all its calls.
    signal(SIGPIPE, SIG_IGN);

    // Declared before the agent so that it is destroyed after it: the agent keeps a pointer to
    // this status.
    std::optional<sipcard::TrunkStatus> trunk_status;
    if (agent_options.trunk)
        agent_options.trunk_status = &trunk_status.emplace(agent_options.trunk->aor());
    // Taken now because agent_options is moved into the agent on the next line, while the rack
    // needs the pointer later. It is null without a trunk.
    sipcard::TrunkStatus* const shown_trunk = agent_options.trunk_status;
    sipcard::SipAgent agent(std::move(agent_options), std::move(map));
    std::optional<sipcard::SetAgent> set_agent;
    if (users)
        set_agent.emplace(set_options, std::move(*users));
    // The rack and the agent need each other: the rack takes the agent as its LineEvents here, and
    // the agent learns of the rack through attach(), which must come before open().
    sipcard::SipRack rack(static_cast<size_t>(cards), static_cast<size_t>(lines), agent, capabilities,
                          static_cast<int>(flash_max), static_cast<size_t>(sets),
                          set_agent ? &*set_agent : nullptr);
    rack.show_trunk(shown_trunk);
    agent.attach(rack);
    std::string error;
    // Must come before any thread is started: open() blocks SIGUSR1 and SIGUSR2, and threads
    // inherit the mask of the one that creates them.
    if (!agent.open(error)) {
        std::fprintf(stderr, "linecard-sip: %s\n", error.c_str());
        return 1;
    }
    if (set_agent) {
        set_agent->attach(rack);
        // Shares the first agent's SIP stack and session socket, so it can open only after that
        // agent has.
        if (!set_agent->open(agent.stack(), agent.sessions(), error)) {
            std::fprintf(stderr, "linecard-sip: %s\n", error.c_str());
            return 1;
        }
        agent.route_other(*set_agent);
    }
    sim::Server server(rack, dir, {"sip", "sip-control", "linecard-sip"});
    if (!server.open(error)) {
        std::fprintf(stderr, "linecard-sip: %s\n", error.c_str());
        return 1;
    }
    // Wakes server.run() in the cards thread when the program ends.
    const int stop_fd = eventfd(0, EFD_CLOEXEC);
    sim::AudioPump pump(rack);
    const int tick_fd = agent.tick_fd();
    const int set_tick_fd = set_agent ? set_agent->tick_fd() : -1;
    // Set before pump.start(), and called after each card tick. The descriptors are captured by
    // value; -1 stands for no set agent and is skipped. A write adds one to the eventfd's counter,
    // so ticks the loop has not read yet add up.
    pump.set_after_tick([tick_fd, set_tick_fd] {
        const uint64_t one = 1;
        for (const int fd : {tick_fd, set_tick_fd})
            if (fd >= 0) {
                [[maybe_unused]] const ssize_t n = write(fd, &one, sizeof one);
            }
    });
    // Blocked only while the two threads are created, so that they inherit the mask; this thread
    // then unblocks the signals for itself. A stop signal that arrives in between stays pending.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    pump.start();
    std::thread cards_thread([&server, stop_fd] { server.run(stop_fd); });
    pthread_sigmask(SIG_UNBLOCK, &stop_signals, nullptr);
    std::printf("ready\n");
    // When stdout is a pipe it is fully buffered, and without the flush a parent process waiting
    // for "ready" would not see it.
    std::fflush(stdout);
    // Blocks until a stop signal, and returns with the calls ended. The steps after it go in
    // order: wake the cards thread, join it, stop the pump, and close stop_fd once its reader is
    // gone. Without the write, join() would wait forever. The pump must stop before main returns,
    // because its callback writes to descriptors the agents own.
    agent.run();
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(stop_fd, &one, sizeof one);
    cards_thread.join();
    pump.stop();
    close(stop_fd);
    return 0;
}
