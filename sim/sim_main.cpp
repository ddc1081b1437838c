// SPDX-License-Identifier: Apache-2.0
// sim_main.cpp: linecard-sim, the virtual card and telephone network.
#include "audio_pump.h"
#include "country_cadences.h"
#include "server.h"
#include "simulator.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "Usage: linecard-sim [--device-dir DIR] --card LETTERS [--card LETTERS ...] [--country NAME]\n"
    "                    [--slow-replies N:MS] [--help] [--version]\n"
    "Serves virtual telephony cards and the telephone network behind them.\n"
    "  --device-dir DIR  device directory (default $LINECARD_DEVICE_DIR, else /run/linecard)\n"
    "  --card LETTERS    one card of 8 or 16 ports: O = FXO line, S = FXS set, X = absent port\n"
    "  --country NAME    ring cadence and tones until the engine selects a country (default USA)\n"
    "  --slow-replies N:MS  card N (1-based, in --card order) answers every driver request\n"
    "                    MS milliseconds late, as a slow card would\n"
    "Prints \"ready\" once every socket listens; SIGINT or SIGTERM removes the sockets and exits.\n";

int usage_error(const std::string& message) {
    std::fprintf(stderr, "linecard-sim: %s\n%s", message.c_str(), kUsage);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string dir = sim::default_device_dir();
    std::vector<std::string> cards;
    std::string country = "USA";
    size_t slow_card = 0; // 1-based; 0 none
    long slow_ms = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::printf("%sControl socket DIR/control, one command per line:\n%s", kUsage,
                        std::string(sim::control_usage()).c_str());
            return 0;
        }
        if (arg == "--version") {
            std::printf("linecard-sim %s\n", LINECARD_VERSION);
            return 0;
        }
        if ((arg == "--device-dir" || arg == "--card" || arg == "--country" || arg == "--slow-replies") &&
            !has_value)
            return usage_error(arg + " needs a value");
        if (arg == "--device-dir")
            dir = argv[++i];
        else if (arg == "--card")
            cards.emplace_back(argv[++i]);
        else if (arg == "--country")
            country = argv[++i];
        else if (arg == "--slow-replies") {
            const std::string value = argv[++i];
            char* end = nullptr;
            slow_card = std::strtoul(value.c_str(), &end, 10);
            if (*end != ':' || slow_card == 0)
                return usage_error("--slow-replies " + value + ": give N:MS");
            slow_ms = std::strtol(end + 1, &end, 10);
            if (*end != '\0' || slow_ms <= 0 || slow_ms > 60000)
                return usage_error("--slow-replies " + value + ": MS from 1 to 60000");
        } else
            return usage_error("unknown argument '" + arg + "'");
    }
    if (cards.empty())
        return usage_error("at least one --card is needed");
    for (const std::string& c : cards)
        if (!sim::valid_card_letters(c))
            return usage_error("--card " + c + ": give 8 or 16 of the letters O, S, X");
    if (cards.size() > 15)
        return usage_error("at most 15 cards");
    if (slow_card > cards.size())
        return usage_error("--slow-replies: there is no card " + std::to_string(slow_card));
    const auto country_index = sim::find_country(country);
    if (!country_index)
        return usage_error("unknown country '" + country + "'");

    // SIGINT and SIGTERM end the server loop through a signalfd; blocked
    // before any thread starts so that every thread inherits the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    const int stop_fd = signalfd(-1, &stop_signals, SFD_CLOEXEC);
    if (stop_fd < 0) {
        std::perror("linecard-sim: signalfd");
        return 1;
    }

    sim::Simulator simulator(cards, *country_index);
    {
        sim::Server server(simulator, dir);
        std::string error;
        if (!server.open(error)) {
            std::fprintf(stderr, "linecard-sim: %s\n", error.c_str());
            return 1;
        }
        if (slow_card > 0)
            server.set_reply_delay(slow_card - 1, std::chrono::milliseconds(slow_ms));
        sim::AudioPump pump(simulator);
        pump.start();
        std::printf("ready\n");
        std::fflush(stdout);
        server.run(stop_fd);
        pump.stop();
    }
    close(stop_fd);
    return 0;
}
