// SPDX-License-Identifier: Apache-2.0
// phone_main.cpp: linecard-phone, the command-line client of linecard-sim.
#include "phone_client.h"
#include "port_model.h"
#include "server.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Turns one command line into a request to linecard-sim and the outcome into an exit status.
// main() takes the options that precede the command, hands a bare watch and any wait to their own
// loops, and sends everything else as a single request line. Both loops subscribe first and then
// read events from that same connection. A failed connect and a dropped connection each print a
// message and end in kUnreachable.
constexpr int kOk = 0, kError = 1, kUnreachable = 2;

constexpr const char* kUsage =
    "Usage: linecard-phone [--device-dir DIR] COMMAND ARGS...\n"
    "       linecard-phone [--device-dir DIR] watch\n"
    "       linecard-phone [--device-dir DIR] wait EVENT N [SECONDS]\n"
    "Sends one command to linecard-sim's control socket and prints the reply.\n"
    "Exit status: 0 ok, 1 error (or wait timed out), 2 the simulator cannot be reached.\n"
    "  watch   prints event lines until interrupted\n"
    "  wait    waits for EVENT on channel N (default 10 s) and prints the event line\n"
    "Commands: ring, dtmf, say, listen, hangup, lift, hook, flash, status, watch (see linecard-sim "
    "--help).\n";

std::optional<sim::ControlClient> reach(const std::string& dir) {
    auto client = sim::ControlClient::connect(dir);
    // errno still holds connect()'s reason here, so it is printed before other calls can change
    // it.
    if (!client)
        std::fprintf(stderr, "linecard-phone: cannot reach linecard-sim at %s/control: %s\n", dir.c_str(),
                     std::strerror(errno));
    return client;
}

int lost() {
    std::fprintf(stderr, "linecard-phone: linecard-sim closed the connection\n");
    return kUnreachable;
}

// Reaches linecard-sim and asks for its event lines; when that fails, nothing,
// with `status` set to the exit status to leave with.
std::optional<sim::ControlClient> subscribe(const std::string& dir, int& status) {
    auto client = reach(dir);
    if (!client) {
        status = kUnreachable;
        return client;
    }
    if (!client->request("watch")) {
        status = lost();
        return std::nullopt;
    }
    return client;
}

int watch(const std::string& dir) {
    int status = kOk;
    auto client = subscribe(dir, status);
    if (!client)
        return status;
    for (;;) {
        // There is no time limit, so an empty result can only mean that the connection closed.
        const auto line = client->read_line(-1);
        if (!line)
            return lost();
        std::printf("%s\n", line->c_str());
        // Into a pipe, stdout is buffered in blocks; without the flush a reader would get the
        // events late.
        std::fflush(stdout);
    }
}

int wait_for(const std::string& dir, const std::vector<std::string>& args) {
    if (args.size() < 3 || args.size() > 4) {
        std::fprintf(stderr, "usage: linecard-phone wait EVENT N [SECONDS]\n");
        return kError;
    }
    int seconds = 10;
    if (args.size() == 4) {
        // The whole argument must be a number: "5s" stops at the s and is refused, as is an empty
        // or overflowing value. The ceiling of 86400 gives at most 86,400,000 ms, which fits the
        // int passed to read_line().
        const auto [end, ec] = std::from_chars(args[3].data(), args[3].data() + args[3].size(), seconds);
        if (ec != std::errc() || end != args[3].data() + args[3].size() || seconds < 0 || seconds > 86400) {
            std::fprintf(stderr, "linecard-phone: bad time-out '%s'\n", args[3].c_str());
            return kError;
        }
    }
    int status = kOk;
    auto client = subscribe(dir, status);
    if (!client)
        return status;
    // A line must equal this or go on with a blank, so waiting on channel 1 does not accept a line
    // of channel 12.
    const std::string prefix = args[1] + " " + args[2];
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Worked out anew on each turn, so unrelated events do not extend the wait. With 10 s, a
        // start at 1.9 s and now at 3.1 s, 2 * 1000 - 800 = 1200 ms are gone and 8800 are left.
        const long left = seconds * 1000L -
                          ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000);
        if (left <= 0)
            return kError;
        const auto line = client->read_line(static_cast<int>(left));
        // Tells a dropped connection (status 2) from a time-out (status 1).
        if (!line)
            return client->closed() ? lost() : kError;
        if (*line == prefix || line->starts_with(prefix + " ")) {
            std::printf("%s\n", line->c_str());
            return kOk;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string dir = sim::default_device_dir();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Options count only before the command word; after it they are passed on as arguments.
        if (args.empty() && (arg == "--help" || arg == "-h")) {
            std::printf("%s", kUsage);
            return kOk;
        }
        if (args.empty() && arg == "--version") {
            std::printf("linecard-phone %s\n", LINECARD_VERSION);
            return kOk;
        }
        if (args.empty() && arg == "--device-dir") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "linecard-phone: --device-dir needs a value\n%s", kUsage);
                return kError;
            }
            dir = argv[++i];
            continue;
        }
        args.push_back(arg);
    }
    if (args.empty()) {
        std::fprintf(stderr, "%s", kUsage);
        return kError;
    }
    if (args[0] == "watch" && args.size() == 1)
        return watch(dir);
    if (args[0] == "wait")
        return wait_for(dir, args);
    // The simulator opens files from its own folder: name them absolutely.
    if ((args[0] == "say" || args[0] == "listen") && args.size() == 3 &&
        !(args[0] == "listen" && args[2] == "off"))
        args[2] = std::filesystem::absolute(args[2]).string();
    // The command word goes out as it is; arguments are quoted so that a path with a blank stays
    // one token.
    std::string line = args[0];
    for (size_t i = 1; i < args.size(); ++i)
        line += " " + sim::quote_token(args[i]);
    auto client = reach(dir);
    if (!client)
        return kUnreachable;
    const auto reply = client->request(line);
    if (!reply)
        return lost();
    for (const std::string& l : *reply)
        std::printf("%s\n", l.c_str());
    // The last line alone decides the exit status; those before it are output.
    return reply->back().starts_with("ok") ? kOk : kError;
}
