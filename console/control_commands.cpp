// SPDX-License-Identifier: Apache-2.0
#include "control_commands.h"

#include <algorithm>
#include <cstdio>

#include "call_count.h"
#include "call_log_print.h"
#include "json_text.h"
#include "settings_check.h"

namespace ivr {

namespace {

// Turns a parsed control request into an answer, from the running console's state or by asking it
// for a change. Answer picks the handler by the command word, and a refusal carries its reason
// with ok false. Finished calls take a second path: CallLogged queues them under pendingMutex_,
// and DeliverCalls later takes the whole queue and publishes it to the followers in both forms.
constexpr const char* kCommands = "status, channels, calls --follow, hangup LINE, reload, check-config";

ControlAnswer Refusal(const std::string& reason) {
    return {false, reason, false};
}

// The items must already be JSON values, since nothing is quoted here: "1" and "2" give [1,2], and
// no items give [].
std::string JsonArray(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items)
        out += (out.empty() ? "" : ",") + item;
    return "[" + out + "]";
}

std::string JsonStrings(const std::vector<std::string>& texts) {
    std::vector<std::string> items;
    for (const std::string& text : texts)
        items.push_back(JsonString(text));
    return JsonArray(items);
}

// The lines joined by line ends, without one after the last.
std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines)
        out += (out.empty() ? "" : "\n") + line;
    return out;
}

// Unlike Joined, this ends the last line too, as the body of an ok answer must; an empty list
// gives an empty text.
std::string Lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

// The --calls table's row of one call (its header for none), each column as
// wide as the header's and the row's own text, without the line end.
std::string FollowLine(const StoredCall* call) {
    const std::vector<std::string>& header = TableHeader();
    const std::vector<std::string> cells = call ? TableCells(*call) : header;
    // Later rows are not known while calls are being followed, so a long cell widens its column in
    // its own row and leaves the other rows as they are.
    std::vector<std::size_t> widths;
    for (std::size_t i = 0; i < cells.size(); ++i)
        widths.push_back(std::max(header[i].size(), cells[i].size()));
    std::string line = TableLine(cells, widths);
    // Drops the line end that TableLine puts there, because Publish and the header's caller each
    // add their own.
    line.pop_back();
    return line;
}

std::string CallJson(const StoredCall& call) {
    const CallRecord& r = call.record;
    // Durations are rounded to the nearest second: 1499 ms gives 1 and 1500 ms gives 2. The two
    // lists go in raw because JsonStrings has already quoted them.
    return JsonObject()
        .Number("id", call.id)
        .Number("line", r.line)
        .Text("caller_number", r.callerNumber)
        .Text("caller_name", r.callerName)
        .Text("ring_utc", IsoUtc(r.ringUtcMs))
        .Text("answer_utc", IsoUtc(r.answerUtcMs))
        .Text("end_utc", IsoUtc(r.endUtcMs))
        .Number("duration_s", (r.DurationMs() + 500) / 1000)
        .Text("menu_path", r.menuPath)
        .Raw("services", JsonStrings(r.services))
        .Raw("voice_mail_files", JsonStrings(r.voiceMailFiles))
        .Text("quiz_score", r.quizScore)
        .Text("extension", r.extension)
        .Number("bridged_s", (r.bridgedMs + 500) / 1000)
        .Text("ending", r.ending)
        .Str();
}

} // namespace

// The start is taken from the steady clock, so setting the system time does not change the uptime
// that Status reports.
ControlCommands::ControlCommands(const Deps& deps)
    : deps_(deps), started_(std::chrono::steady_clock::now()) {}

ControlAnswer ControlCommands::Answer(const ControlRequest& request) {
    const std::string& command = request.command;
    if (command == "status")
        return Status(request.json);
    if (command == "channels")
        return Channels(request.json);
    if (command == "calls") {
        if (!request.follow)
            return Refusal("calls needs --follow here (ivrdesk --calls prints the log)");
        // A text follower first gets the table's header; a JSON follower gets an empty body, so
        // that after the "ok" line it reads one object per line. The last true makes the server
        // keep the connection open for Publish.
        return {true, request.json ? std::string() : FollowLine(nullptr) + "\n", true};
    }
    if (command == "hangup")
        return Hangup(request);
    if (command == "reload")
        return Reload(request.json);
    if (command == "check-config")
        return CheckConfig(request.json);
    // A blank line or one with options alone, such as "--json", leaves the command empty.
    if (command.empty())
        return Refusal(std::string("no command (commands: ") + kCommands + ")");
    return Refusal("unknown command '" + VisibleText(command) + "' (commands: " + kCommands + ")");
}

ControlAnswer ControlCommands::Status(bool json) {
    IvrConsole& console = deps_.console;
    const CallCount count = CountCalls(console.Calls().Texts());
    // waitingState is asked only while the cards are not open.
    const std::string state = console.IsOpen() ? std::string("open") : deps_.waitingState();
    const std::string lost = deps_.cards.Status();
    // Whole seconds, cut and not rounded: 59.9 s counts as 59.
    const auto uptime =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_).count();
    const auto droppedLines = static_cast<int64_t>(console.Calls().Texts().DroppedLines());
    const auto droppedEvents = static_cast<int64_t>(console.Calls().DroppedEvents());
    // JSON passes the lost cards on as they are, empty for none, where the text form writes "all
    // up". A monitor should test for the empty string.
    if (json)
        return {true,
                JsonObject()
                        .Text("state", state)
                        .Number("lines", count.lines)
                        .Number("calls_in_progress", count.activeCalls)
                        .Text("lost_cards", lost)
                        .Number("card_losses", static_cast<int64_t>(console.CardLosses()))
                        .Number("messages_waiting", messagesWaiting_.load())
                        .Number("uptime_s", uptime)
                        .Number("dropped_activity_lines", droppedLines)
                        .Number("dropped_events", droppedEvents)
                        .Number("dropped_followed_calls", static_cast<int64_t>(DroppedCalls()))
                        .Str() +
                    "\n",
                false};
    return {true,
            Lines({"state: " + state, "lines: " + std::to_string(count.lines),
                   "calls in progress: " + std::to_string(count.activeCalls),
                   "cards: " + (lost.empty() ? std::string("all up") : lost),
                   "card losses: " + std::to_string(console.CardLosses()),
                   "messages waiting: " + std::to_string(messagesWaiting_.load()),
                   "uptime: " + std::to_string(uptime) + " s",
                   "dropped activity lines: " + std::to_string(droppedLines),
                   "dropped events: " + std::to_string(droppedEvents),
                   "dropped followed calls: " + std::to_string(DroppedCalls())}),
            false};
}

ControlAnswer ControlCommands::Channels(bool json) {
    CallCenter& calls = deps_.console.Calls();
    // Read once before the loop, so that all rows are measured against the same moment.
    const int64_t now = deps_.clock.UtcMillis();
    std::vector<std::string> rows;
    if (!json)
        rows.push_back("Line  Port  State     Service            Node  Seconds  Caller");
    for (int c = 0; c < calls.Texts().Rows(); ++c) {
        const ChannelView view = calls.Texts().Get(c);
        // The callback copies the node and the answer time out, so no reference to the call is
        // used after Inspect returns. The node is empty for a call without trees, and "0" for one
        // with trees but an empty position.
        const auto [node, answered] = calls.Inspect(c, [](const ChannelCall& call) {
            return std::pair{call.trees ? (call.position.empty() ? std::string("0") : call.position) : "",
                             call.log.answerUtcMs};
        });
        // Stays 0 for a call without an answer time, and when the clock stands before that time.
        // Otherwise the part second is cut: answered at 10000 and now 12900 gives 2.
        const int64_t seconds = answered > 0 && now > answered ? (now - answered) / 1000 : 0;
        const std::string caller =
            view.callerNumber + (view.callerName.empty() ? "" : " (" + view.callerName + ")");
        if (json) {
            rows.push_back(JsonObject()
                               .Number("line", c + 1)
                               .Text("port", view.portType)
                               .Text("state", view.lineStatus)
                               .Text("service", view.userStatus)
                               .Text("node", node)
                               .Number("seconds", seconds)
                               .Text("caller_number", view.callerNumber)
                               .Text("caller_name", view.callerName)
                               .Str());
            continue;
        }
        // snprintf cuts the fixed columns at 159 characters to fit the buffer. The caller, which
        // may be long, is appended afterwards as a string and so is not cut. The column widths are
        // minimums: a longer text pushes the rest of its row to the right.
        char row[160];
        std::snprintf(row, sizeof row, "%-4d  %-4s  %-8s  %-17s  %-4s  %-7lld  ", c + 1,
                      view.portType.c_str(), view.lineStatus.c_str(), view.userStatus.c_str(), node.c_str(),
                      static_cast<long long>(seconds));
        rows.push_back(row + VisibleText(caller));
    }
    return {true, json ? JsonArray(rows) + "\n" : Lines(rows), false};
}

ControlAnswer ControlCommands::Hangup(const ControlRequest& request) {
    ChannelTexts& texts = deps_.console.Calls().Texts();
    if (request.args.size() != 1)
        return Refusal("hangup takes one line number");
    char* end = nullptr;
    const long line = std::strtol(request.args[0].c_str(), &end, 10);
    // The end check refuses "3x", and the range check refuses 0 and numbers too large for a long,
    // which strtol returns as its limits. The empty text needs its own test, as it also leaves end
    // at the terminator.
    if (request.args[0].empty() || *end != '\0' || line < 1 || line > texts.Rows())
        return Refusal("no line '" + VisibleText(request.args[0]) + "' (lines 1 to " +
                       std::to_string(texts.Rows()) + ")");
    const int c = static_cast<int>(line - 1);
    const ChannelView view = texts.Get(c);
    // Checked before the event is pushed, so a line that is idle or of another port type gets a
    // refusal that names its type and state.
    if (view.portType != "FXO" || view.lineStatus != "Offhook")
        return Refusal("line " + std::to_string(line) + " is not in a call (" + view.portType + ", " +
                       view.lineStatus + ")");
    deps_.console.Calls().PushEvent({EventKind::OperatorHangup, c, 0});
    return {true,
            request.json ? JsonObject().Number("line", line).Text("hangup", "requested").Str() + "\n"
                         : "line " + std::to_string(line) + ": hanging up\n",
            false};
}

ControlAnswer ControlCommands::Reload(bool json) {
    const ReloadReport report = deps_.reload();
    // Joined leaves out the last line end because the server adds one to a refusal. The first text
    // lands on the "error:" line and the report's lines follow below it.
    if (!report.ok)
        return Refusal(Joined({"settings not reloaded: the settings in use are kept", Joined(report.lines)}));
    if (json)
        return {true, JsonObject().Raw("lines", JsonStrings(report.lines)).Str() + "\n", false};
    return {true, Lines(report.lines) + "settings reloaded\n", false};
}

ControlAnswer ControlCommands::CheckConfig(bool json) {
    std::vector<std::string> lines;
    for (const SettingsProblem& p : CheckSettings(deps_.console.Config(), deps_.console.Profile().Path()))
        lines.push_back(Describe(p));
    // Problems come back as a refusal in plain text, also for a JSON request, so a caller must
    // look at the first line before parsing. That is why the JSON list in the ok answer can be a
    // fixed empty one.
    if (!lines.empty())
        return Refusal(
            Joined({"the settings do not check: a reload would keep the ones in use", Joined(lines)}));
    return {true, json ? std::string("{\"problems\":[]}\n") : std::string("the settings check\n"), false};
}

uint64_t ControlCommands::DroppedCalls() {
    // The count is raised on the call log's thread, so reading it needs the same lock.
    std::lock_guard lock(pendingMutex_);
    return droppedCalls_;
}

void ControlCommands::CallLogged(const StoredCall& call) {
    std::lock_guard lock(pendingMutex_);
    // When the queue is full the newest call is dropped and the older ones stay: with 256 waiting,
    // the next one just raises the count that Status shows. Calls are queued whether or not
    // anybody follows.
    if (pending_.size() < kPendingCalls)
        pending_.push_back(call);
    else
        ++droppedCalls_;
}

void ControlCommands::DeliverCalls(ControlServer& server) {
    std::vector<StoredCall> calls;
    {
        std::lock_guard lock(pendingMutex_);
        // Swapping leaves pending_ empty and keeps the lock short: formatting and publishing run
        // after it is released, so they do not hold up the call log's thread.
        calls.swap(pending_);
    }
    for (const StoredCall& call : calls)
        server.Publish(FollowLine(&call), CallJson(call));
}

} // namespace ivr
