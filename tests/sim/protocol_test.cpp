// SPDX-License-Identifier: Apache-2.0
// Tests of the control command parser and of commands run on a simulator without sockets.
#include "control_protocol.h"
#include "simulator.h"

#include <gtest/gtest.h>

using namespace sim;

namespace {

// Control commands are checked in two layers: first as text turned into typed commands, then as
// commands executed on a Simulator object with no sockets involved. parse_as() expects a line to
// parse into one given command type and returns it, while refusal() expects the parser to reject
// the line and returns its message. The simulator tests compare whole reply strings, so the
// wording after "ok" and "error" is part of what they fix.
template <class T> T parse_as(std::string_view line) {
    std::string error;
    const auto cmd = parse_command(line, error);
    EXPECT_TRUE(cmd) << line << ": " << error;
    EXPECT_TRUE(cmd && std::holds_alternative<T>(*cmd)) << line;
    // A wrong or missing command has already been reported above; the empty T lets the test go on
    // without std::get throwing.
    return cmd && std::holds_alternative<T>(*cmd) ? std::get<T>(*cmd) : T{};
}

// Callers compare the result with "", so a line must be both rejected and given a reason.
std::string refusal(std::string_view line) {
    std::string error;
    const auto cmd = parse_command(line, error);
    EXPECT_FALSE(cmd) << line;
    return error;
}

TEST(Tokenize, QuotesAndEscapes) {
    std::string error;
    // Covers one rule per token: repeated spaces separate once, \" inside quotes gives a quote, ""
    // is kept as an empty token, and a backslash outside quotes stays as it is.
    const auto t = tokenize(R"(ring  1 "Ann \"Bo\" Lee" "" x\y)", error);
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, (std::vector<std::string>{"ring", "1", "Ann \"Bo\" Lee", "", "x\\y"}));
    EXPECT_FALSE(tokenize("say 1 \"open", error));
}

TEST(ParseCommand, Ring) {
    // Unquoted words after the number are joined into the name. Without a callerid= option a
    // number selects Fsk and its absence None, as the next cases show; an explicit option wins
    // over both.
    auto r = parse_as<RingCommand>("ring 3 5551234 John Smith");
    EXPECT_EQ(r.channel, 3);
    EXPECT_EQ(r.info.number, "5551234");
    EXPECT_EQ(r.info.name, "John Smith");
    EXPECT_EQ(r.kind, CallerIdKind::Fsk);
    EXPECT_EQ(parse_as<RingCommand>("ring 1").kind, CallerIdKind::None);
    EXPECT_EQ(parse_as<RingCommand>("ring 1 callerid=fsk").kind, CallerIdKind::Fsk);
    EXPECT_EQ(parse_as<RingCommand>("ring 1 12 callerid=v23").kind, CallerIdKind::V23);
    EXPECT_EQ(parse_as<RingCommand>("ring 1 12 \"A B\" callerid=jclip").info.name, "A B");
    EXPECT_EQ(parse_as<RingCommand>("ring 1 12 callerid=dtmf").kind, CallerIdKind::Dtmf);
    EXPECT_EQ(parse_as<RingCommand>("ring 1 12 callerid=none").kind, CallerIdKind::None);
    EXPECT_NE(refusal("ring 1 12 callerid=morse"), "");
    EXPECT_NE(refusal("ring 1 12a"), "");
    // 21 digits, and below a name of 33 characters: both are over the accepted length.
    EXPECT_NE(refusal("ring 1 123456789012345678901"), "");
    // The \t here is a real tab inside the quoted name, so this is a control character being
    // refused.
    EXPECT_NE(refusal("ring 1 12 \"tab\there\""), "");
    EXPECT_NE(refusal("ring 1 12 " + std::string(33, 'n')), "");
    EXPECT_NE(refusal("ring 1 1*2 callerid=dtmf"), "");
    EXPECT_NE(refusal("ring"), "");
    EXPECT_NE(refusal("ring 0"), "");
    EXPECT_NE(refusal("ring x"), "");
}

TEST(ParseCommand, Dtmf) {
    // Letters are turned into upper case, and the comma is accepted beside the keys; the tone
    // source plays it as a pause. Omitted options keep the defaults of 80 ms on, 80 ms off and -10
    // dBm0.
    const auto d = parse_as<DtmfCommand>("dtmf 2 12ab#*,0");
    EXPECT_EQ(d.keys, "12AB#*,0");
    EXPECT_EQ(d.timing.on_ms, 80);
    EXPECT_EQ(d.timing.off_ms, 80);
    EXPECT_EQ(d.timing.level_dbm0, -10);
    const auto e = parse_as<DtmfCommand>("dtmf 2 5 on=100 off=50 level=-20");
    EXPECT_EQ(e.timing.on_ms, 100);
    EXPECT_EQ(e.timing.off_ms, 50);
    EXPECT_EQ(e.timing.level_dbm0, -20);
    EXPECT_NE(refusal("dtmf 2"), "");
    EXPECT_NE(refusal("dtmf 2 12E"), "");
    EXPECT_NE(refusal("dtmf 2 1 on=5"), "");
    EXPECT_NE(refusal("dtmf 2 1 level=3"), "");
    // Unknown options are errors and are not skipped.
    EXPECT_NE(refusal("dtmf 2 1 speed=3"), "");
}

TEST(ParseCommand, Others) {
    EXPECT_EQ(parse_as<SayCommand>("say 4 \"/tmp/a b.wav\"").file, "/tmp/a b.wav");
    EXPECT_EQ(parse_as<ListenCommand>("listen 4 /tmp/x.wav").file, "/tmp/x.wav");
    // "off" becomes an empty file name, the value with which a line model ends its recording.
    EXPECT_EQ(parse_as<ListenCommand>("listen 4 off").file, "");
    // The parser does not know how many channels exist; that check comes when the simulator
    // executes the command.
    EXPECT_EQ(parse_as<HangupCommand>("hangup 9").channel, 9);
    EXPECT_EQ(parse_as<LiftCommand>("lift 5").channel, 5);
    EXPECT_EQ(parse_as<HookCommand>("hook 5").channel, 5);
    EXPECT_EQ(parse_as<FlashCommand>("flash 5").ms, kDefaultFlashMs);
    EXPECT_EQ(parse_as<FlashCommand>("flash 5 200").ms, 200);
    parse_as<StatusCommand>("status");
    // A carriage return at the end is dropped, so lines ending in CR LF work too.
    parse_as<WatchCommand>("watch\r");
    EXPECT_NE(refusal("flash 5 20"), "");
    EXPECT_NE(refusal("say 4"), "");
    EXPECT_NE(refusal("lift 5 6"), "");
    EXPECT_NE(refusal("status now"), "");
    EXPECT_NE(refusal(""), "");
    EXPECT_NE(refusal("explode 1"), "");
    // One character over the limit is enough for a refusal.
    EXPECT_NE(refusal(std::string(kMaxLineLength + 1, 'a')), "");
}

TEST(Simulator, ChannelsCountEightPortCardsFirst) {
    // The 16-port card is given first, yet the 8-port card becomes card 0 with channels 1 to 8,
    // and the other takes 9 to 24. Channel 25 is thus the first that does not exist.
    Simulator sim({"OOOOOOOOOOOOOOOO", "SSSSSSSS"}, 0);
    ASSERT_EQ(sim.card_count(), 2u);
    EXPECT_EQ(sim.card(0).ports(), 8u);
    EXPECT_EQ(sim.card(0).first_channel(), 1);
    EXPECT_EQ(sim.card(1).first_channel(), 9);
    // Filled in by execute() when the command asks to receive events; the caller has to act on it.
    bool watch = false;
    EXPECT_EQ(sim.execute("lift 8", watch), "ok");
    EXPECT_EQ(sim.execute("lift 9", watch), "error channel 9 is not an FXS set");
    EXPECT_EQ(sim.execute("ring 9 1", watch), "ok");
    EXPECT_EQ(sim.execute("ring 1", watch), "error channel 1 is not an FXO line");
    EXPECT_EQ(sim.execute("ring 25", watch), "error channel 25 does not exist (24 channels)");
}

TEST(Simulator, CommandsAndRefusals) {
    // Channel 1 is a line, 2 a set, 3 and 4 are absent, and 5 to 8 are lines. Absent ports keep
    // their channel numbers, so the later ones do not move up.
    Simulator sim({"OSXXOOOO"}, 0);
    std::vector<std::string> events;
    sim.set_observer([&](const std::string& e) { events.push_back(e); });
    bool watch = false;
    EXPECT_EQ(sim.execute("watch", watch), "ok watching");
    EXPECT_TRUE(watch);
    EXPECT_EQ(sim.execute("ring 3", watch), "error channel 3 is an absent port");
    EXPECT_EQ(sim.execute("ring 1 555 Bob", watch), "ok");
    EXPECT_EQ(events, std::vector<std::string>{"ringing 1"});
    EXPECT_EQ(sim.execute("ring 1", watch), "error channel 1 is busy");
    EXPECT_EQ(sim.execute("say 1 /nonexistent.wav", watch).rfind("error cannot read /nonexistent.wav", 0),
              0u);
    // On a line this is the caller giving up, on a set the handset going down, hence the different
    // refusal for channel 2.
    EXPECT_EQ(sim.execute("hangup 1", watch), "ok");
    EXPECT_EQ(sim.execute("hangup 2", watch), "error channel 2 is already on-hook");
    EXPECT_EQ(sim.execute("flash 1", watch), "error channel 1 is not an FXS set");
    EXPECT_EQ(sim.execute("bogus", watch), "error unknown command 'bogus'");
    const std::string status = sim.execute("status", watch);
    // After the hang-up the line is idle again and shows no trace of the caller ID sent with the
    // ring.
    EXPECT_EQ(status.substr(0, status.find('\n')),
              "1 fxo hook=on ringing=no lamp=off line=idle callerid=- dialled=-");
    EXPECT_NE(status.find("\n3 absent\n"), std::string::npos);
    // The total counts the absent ports as well.
    EXPECT_TRUE(status.ends_with("\nok 8 channels"));
}

TEST(CardLetters, Validation) {
    // Whole cards of 8 or 16 letters pass; seven letters, a lower-case letter and an empty string
    // do not.
    EXPECT_TRUE(valid_card_letters("OOOOSSSS"));
    EXPECT_TRUE(valid_card_letters("OOOOSSSSXXXXOOOO"));
    EXPECT_FALSE(valid_card_letters("OOOOSSS"));
    EXPECT_FALSE(valid_card_letters("OOOOSSSo"));
    EXPECT_FALSE(valid_card_letters(""));
}

} // namespace
