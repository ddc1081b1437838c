// SPDX-License-Identifier: Apache-2.0
// control_protocol.cpp: tokenizer and parser of the control socket commands.
#include "control_protocol.h"

#include <charconv>

namespace sim {

namespace {

// The whole text must be a number that fits an int: "12x", an empty text, "+5" and an overflowing
// value all give nullopt, while "-5" is accepted and left to the callers' range checks.
std::optional<int> parse_int(std::string_view text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Needs at least the verb in t. Only the lower bound is checked here, as the parser does not know
// how many channels there are.
std::optional<int> parse_channel(const std::vector<std::string>& t, std::string& error) {
    if (t.size() < 2) {
        error = t[0] + " needs a channel number";
        return std::nullopt;
    }
    const auto n = parse_int(t[1]);
    if (!n || *n < 1) {
        error = "bad channel number '" + t[1] + "'";
        return std::nullopt;
    }
    return n;
}

// Reads "key=value" with an integer value within [lo, hi] into out.
bool parse_option(std::string_view token, std::string_view key, int lo, int hi, int& out,
                  std::string& error) {
    // Relies on has_key having matched: for "on=50" with key "on" it skips three characters and
    // parses "50".
    const auto value = parse_int(token.substr(key.size() + 1));
    if (!value || *value < lo || *value > hi) {
        error =
            std::string(key) + " must be a number from " + std::to_string(lo) + " to " + std::to_string(hi);
        return false;
    }
    out = *value;
    return true;
}

// Requires the "=" right after the key, so "only=5" does not match "on". "on=" does match, and its
// empty value is then refused as a number.
bool has_key(std::string_view token, std::string_view key) {
    return token.size() > key.size() && token.substr(0, key.size()) == key && token[key.size()] == '=';
}

std::optional<CallerIdKind> parse_kind(std::string_view text) {
    if (text == "fsk")
        return CallerIdKind::Fsk;
    if (text == "v23")
        return CallerIdKind::V23;
    if (text == "dtmf")
        return CallerIdKind::Dtmf;
    if (text == "jclip")
        return CallerIdKind::Jclip;
    if (text == "none")
        return CallerIdKind::None;
    // An unknown word gives nullopt, which differs from the valid choice None.
    return std::nullopt;
}

// The callerid option may stand anywhere after the channel, and the last one wins. The remaining
// words are collected first, because the first of them is the number and the rest form the name.
std::optional<ControlCommand> parse_ring(const std::vector<std::string>& t, int channel, std::string& error) {
    RingCommand cmd{channel, CallerIdKind::None, {}};
    std::optional<CallerIdKind> kind;
    std::vector<std::string> words;
    for (size_t i = 2; i < t.size(); ++i) {
        if (has_key(t[i], "callerid")) {
            // Skips the nine characters of "callerid=".
            kind = parse_kind(std::string_view(t[i]).substr(9));
            if (!kind) {
                error = "callerid must be fsk, v23, dtmf, jclip or none";
                return std::nullopt;
            }
        } else {
            words.push_back(t[i]);
        }
    }
    if (!words.empty()) {
        cmd.info.number = words[0];
        // Joins the words with single spaces, so "ring 3 100 Front Desk" gives the name "Front
        // Desk" without quotes; spaces inside a quoted word are kept.
        for (size_t i = 1; i < words.size(); ++i)
            cmd.info.name += (i > 1 ? " " : "") + words[i];
    }
    if (cmd.info.number.size() > kMaxNumberLength ||
        cmd.info.number.find_first_not_of("0123456789*#+") != std::string::npos) {
        error = "the number must be up to " + std::to_string(kMaxNumberLength) + " of 0-9 * # +";
        return std::nullopt;
    }
    // A name that printable() would alter is refused, so the caller never sends something other
    // than what was typed.
    if (cmd.info.name.size() > kMaxNameLength || printable(cmd.info.name, kMaxNameLength) != cmd.info.name) {
        error = "the name must be up to " + std::to_string(kMaxNameLength) + " printable characters";
        return std::nullopt;
    }
    // An explicit choice wins, even "none" beside a number. Without one, a number means FSK and no
    // number means no caller ID.
    cmd.kind = kind.value_or(cmd.info.number.empty() ? CallerIdKind::None : CallerIdKind::Fsk);
    // Can be checked only once the kind is settled: "*21" passes the general number check but is
    // refused here for DTMF.
    if (cmd.kind == CallerIdKind::Dtmf &&
        cmd.info.number.find_first_not_of("0123456789") != std::string::npos) {
        error = "DTMF caller ID carries digits 0-9 only";
        return std::nullopt;
    }
    return cmd;
}

std::optional<ControlCommand> parse_dtmf(const std::vector<std::string>& t, int channel, std::string& error) {
    if (t.size() < 3) {
        error = "dtmf needs the keys to send";
        return std::nullopt;
    }
    DtmfCommand cmd{channel, t[2], {}};
    // Raises a to d before the check below, which knows only capitals: "12ab" becomes "12AB".
    for (char& c : cmd.keys)
        if (c >= 'a' && c <= 'd')
            c = static_cast<char>(c - 'a' + 'A');
    if (cmd.keys.size() > kMaxDtmfKeys ||
        cmd.keys.find_first_not_of("0123456789*#ABCD,") != std::string::npos) {
        error = "keys must be up to " + std::to_string(kMaxDtmfKeys) + " of 0-9 * # A-D ,";
        return std::nullopt;
    }
    for (size_t i = 3; i < t.size(); ++i) {
        // Stays false for an unknown option too, so both kinds of failure leave through the same
        // exit with error already set.
        bool ok = false;
        if (has_key(t[i], "on"))
            ok = parse_option(t[i], "on", 20, 2000, cmd.timing.on_ms, error);
        else if (has_key(t[i], "off"))
            ok = parse_option(t[i], "off", 20, 2000, cmd.timing.off_ms, error);
        else if (has_key(t[i], "level"))
            ok = parse_option(t[i], "level", -40, 0, cmd.timing.level_dbm0, error);
        else
            error = "unknown dtmf option '" + t[i] + "'";
        if (!ok)
            return std::nullopt;
    }
    return cmd;
}

// The limits count the verb as well, so "say N FILE" needs exactly 3 tokens.
bool expect_count(const std::vector<std::string>& t, size_t lo, size_t hi, std::string_view usage,
                  std::string& error) {
    if (t.size() >= lo && t.size() <= hi)
        return true;
    error = "usage: " + std::string(usage);
    return false;
}

} // namespace

// Splits at spaces, tabs and carriage returns. A quote has meaning only at the start of a token,
// where it lets blanks in: say 2 "my file.wav" gives three tokens. Empty quotes give an empty
// token, and a closing quote ends the token even when no blank follows.
std::optional<std::vector<std::string>> tokenize(std::string_view line, std::string& error) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        std::string token;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                // A backslash takes the next character literally, so a quote can be part of the
                // token; there are no special escapes, and \n yields a plain n. A backslash at the
                // very end of the line is kept as text, and the quote then counts as unterminated.
                if (line[i] == '\\' && i + 1 < line.size()) {
                    token.push_back(line[i + 1]);
                    i += 2;
                } else if (line[i] == '"') {
                    ++i;
                    closed = true;
                    break;
                } else {
                    token.push_back(line[i++]);
                }
            }
            if (!closed) {
                error = "unterminated quote";
                return std::nullopt;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                token.push_back(line[i++]);
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

// Gives nullopt with error set, or a command whose form and ranges have been checked.
std::optional<ControlCommand> parse_command(std::string_view line, std::string& error) {
    if (line.size() > kMaxLineLength) {
        error = "line too long";
        return std::nullopt;
    }
    const auto tokens = tokenize(line, error);
    if (!tokens)
        return std::nullopt;
    const std::vector<std::string>& t = *tokens;
    if (t.empty()) {
        error = "empty command";
        return std::nullopt;
    }
    const std::string& verb = t[0];
    if (verb == "status" || verb == "watch") {
        if (!expect_count(t, 1, 1, verb, error))
            return std::nullopt;
        if (verb == "status")
            return StatusCommand{};
        return WatchCommand{};
    }
    // Tested before the channel, so a mistyped verb is reported as such and not as a missing
    // channel number.
    if (verb != "ring" && verb != "dtmf" && verb != "say" && verb != "listen" && verb != "hangup" &&
        verb != "lift" && verb != "hook" && verb != "flash") {
        error = "unknown command '" + verb + "'";
        return std::nullopt;
    }
    const auto channel = parse_channel(t, error);
    if (!channel)
        return std::nullopt;
    if (verb == "ring")
        return parse_ring(t, *channel, error);
    if (verb == "dtmf")
        return parse_dtmf(t, *channel, error);
    if (verb == "say") {
        if (!expect_count(t, 3, 3, "say N FILE", error))
            return std::nullopt;
        return SayCommand{*channel, t[2]};
    }
    if (verb == "listen") {
        if (!expect_count(t, 3, 3, "listen N FILE|off", error))
            return std::nullopt;
        // "off" becomes an empty file name. The tokenizer has already removed any quotes, so
        // quoting the word does not make it a file.
        return ListenCommand{*channel, t[2] == "off" ? std::string() : t[2]};
    }
    if (verb == "flash") {
        if (!expect_count(t, 2, 3, "flash N [MS]", error))
            return std::nullopt;
        int ms = kDefaultFlashMs;
        if (t.size() == 3) {
            const auto v = parse_int(t[2]);
            if (!v || *v < 50 || *v > 5000) {
                error = "flash time must be 50 to 5000 ms";
                return std::nullopt;
            }
            ms = *v;
        }
        return FlashCommand{*channel, ms};
    }
    // Only hangup, lift and hook get this far, so the last return needs no test of its own.
    if (!expect_count(t, 2, 2, verb + " N", error))
        return std::nullopt;
    if (verb == "hangup")
        return HangupCommand{*channel};
    if (verb == "lift")
        return LiftCommand{*channel};
    return HookCommand{*channel};
}

// Written by hand, so a change to the verbs or options parsed above has to be repeated here.
std::string_view control_usage() {
    return "ring N [NUMBER [NAME]] [callerid=fsk|v23|dtmf|jclip|none]\n"
           "dtmf N KEYS [on=MS] [off=MS] [level=DBM0]\n"
           "say N FILE\n"
           "listen N FILE|off\n"
           "hangup N\n"
           "lift N | hook N | flash N [MS]\n"
           "status\n"
           "watch\n";
}

} // namespace sim
