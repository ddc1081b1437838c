// SPDX-License-Identifier: Apache-2.0
// control_protocol.h: the text commands of linecard-sim's control socket, one
// per line, parsed into values. Tokens are separated by blanks; a token in
// double quotes may hold blanks (\" and \\ inside quotes stand for " and \).
#ifndef SIM_CONTROL_PROTOCOL_H
#define SIM_CONTROL_PROTOCOL_H

#include "port_model.h"
#include "signals.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sim {

inline constexpr size_t kMaxNumberLength = 20; // caller-ID number characters
inline constexpr size_t kMaxNameLength = 32;   // caller-ID name characters
inline constexpr size_t kMaxDtmfKeys = 64;
inline constexpr size_t kMaxLineLength = 4096; // longest command line accepted
inline constexpr int kDefaultFlashMs = 500;

struct RingCommand {
    int channel;
    CallerIdKind kind;
    CallerIdInfo info; // time left empty: the line fills in the current time
};
struct DtmfCommand {
    int channel;
    std::string keys;
    DtmfTiming timing;
};
struct SayCommand {
    int channel;
    std::string file;
};
struct ListenCommand {
    int channel;
    std::string file; // empty: stop ("off")
};
struct HangupCommand {
    int channel;
};
struct LiftCommand {
    int channel;
};
struct HookCommand {
    int channel;
};
struct FlashCommand {
    int channel;
    int ms;
};
struct StatusCommand {};
struct WatchCommand {};

using ControlCommand = std::variant<RingCommand, DtmfCommand, SayCommand, ListenCommand, HangupCommand,
                                    LiftCommand, HookCommand, FlashCommand, StatusCommand, WatchCommand>;

// Splits a line into tokens; nullopt (and error) on an unterminated quote.
std::optional<std::vector<std::string>> tokenize(std::string_view line, std::string& error);

// Parses one command line; nullopt and error (one line, no "error " prefix) when it is not valid.
std::optional<ControlCommand> parse_command(std::string_view line, std::string& error);

// The short usage text of the control commands.
std::string_view control_usage();

} // namespace sim

#endif
