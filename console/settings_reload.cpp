// SPDX-License-Identifier: Apache-2.0
#include "settings_reload.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "config_handover.h"
#include "config_keys.h"
#include "settings_check.h"
#include "topics.h"
#include "tree_file.h"
#include "user_ids.h"

namespace ivr {

namespace {

// Empty when `path` can be opened for reading, else the errno text.
std::string Unreadable(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return in ? std::string() : std::strerror(errno);
}

// Ports 1 and 3 give "1, 3"; an empty list gives empty text.
std::string PortList(const std::vector<int>& ports) {
    std::string text;
    for (const int port : ports)
        text += (text.empty() ? "" : ", ") + std::to_string(port);
    return text;
}

// The service trees afresh into next.trees; kept as they are when the file
// has no template.
void ReadTrees(IvrConsole& console, LiveConfig& next, ReloadReport& report) {
    const std::string path = console.Config().Read(config_key::kTreeFilePath);
    // Loaded into a set of its own, so a failed load leaves next.trees as it was.
    TreeSet trees;
    if (!LoadTreeSet(console.Config(), console.Calls().Texts(), trees)) {
        report.ok = false;
        report.lines.push_back(path + ": " + WhyNoTemplate(console.Config()));
        return;
    }
    std::vector<int> changed;
    // Starts at 1 because the index is itself the port number in the report; index 0 is not
    // compared.
    for (int n = 1; n < kTrees; ++n)
        if (next.trees[n] != trees[n])
            changed.push_back(n);
    // Moved only after the comparison, which needs the trees in use.
    next.trees = std::move(trees);
    report.lines.push_back(
        path + ": " +
        (changed.empty() ? "service trees unchanged" : "new service trees for port " + PortList(changed)));
}

void ReadTopics(IvrConsole& console, MessageSink& messages, LiveConfig& next, ReloadReport& report) {
    const ConfigFile& config = console.Config();
    const int count = LeadingNumber(config.Read(config_key::kTopicCount, "0"));
    // A topic list cut short is told by LoadTopics (message box and detail line).
    std::vector<Topic> topics = LoadTopics(config, messages);
    const auto read = static_cast<int>(topics.size());
    // With 5 topics configured and 3 read, the reload fails; more than configured is accepted. The
    // test of report.ok keeps an earlier failure from being overwritten.
    report.ok = report.ok && read >= count;
    // Only a different number of topics earns a line; topics edited in place are taken over
    // without one.
    if (next.topics.size() != topics.size())
        report.lines.push_back(config.Path() + ": " + std::to_string(read) + " quiz topics (were " +
                               std::to_string(next.topics.size()) + ")");
    next.topics = std::move(topics);
}

void ReadUserIds(IvrConsole& console, LiveConfig& next, ReloadReport& report) {
    const std::string path = console.Config().Read(config_key::kUserIdFile);
    // No file configured means no user IDs: the list is emptied and the reload can still succeed.
    if (path.empty()) {
        next.userIds.clear();
        return;
    }
    // Tested before loading, so that a file that cannot be opened is reported and not taken for an
    // empty list; next keeps the IDs in use.
    if (const std::string why = Unreadable(path); !why.empty()) {
        report.ok = false;
        report.lines.push_back(path + ": " + why + " (Config.ini [" + config_key::kSection + "] " +
                               config_key::kUserIdFile + ")");
        return;
    }
    std::vector<std::string> ids = LoadUserIds(path);
    if (next.userIds != ids)
        report.lines.push_back(path + ": " + std::to_string(ids.size()) + " user IDs");
    next.userIds = std::move(ids);
}

void ReadExtensions(IvrConsole& console, LiveConfig& next, ReloadReport& report) {
    const ChannelTexts& texts = console.Calls().Texts();
    // next.extensions starts empty, so the comparison below uses the numbers in the channel rows.
    next.extensions = ExtensionNumbers(console.Profile(), texts);
    std::vector<int> changed;
    // Bounded by the rows present as well as by kChannels; without rows no port is named. Channel
    // 0 is reported as port 1.
    for (int c = 0; c < texts.Rows() && c < kChannels; ++c)
        if (texts.Get(c).extension != next.extensions[static_cast<std::size_t>(c)])
            changed.push_back(c + 1);
    if (!changed.empty())
        report.lines.push_back(console.Profile().Path() + ": new extension numbers for port " +
                               PortList(changed));
}

} // namespace

// Applies changed settings all together or not at all. The files are checked first, then read into
// a copy of what is in use, and the copy is handed to CallCenter only if each reader left
// report.ok set. The report's lines tell of changes as well as failures.
ReloadReport ReloadSettings(IvrConsole& console, MessageSink& messages) {
    ReloadReport report;
    for (const SettingsProblem& problem : CheckSettings(console.Config(), console.Profile().Path()))
        report.lines.push_back(Describe(problem));
    // At this point the report holds only problems, so a single line is enough to stop before
    // anything is read.
    if (!report.lines.empty()) {
        report.ok = false;
        return report;
    }
    CallCenter& calls = console.Calls();
    // Starts from what is in use: the comparisons name what changed.
    LiveConfig next{*calls.Trees(), *calls.Topics(), *calls.UserIds(), {}};
    // Each reader runs even after an earlier one failed, so one report names the failures of them
    // all.
    ReadTrees(console, next, report);
    ReadTopics(console, messages, next, report);
    ReadUserIds(console, next, report);
    ReadExtensions(console, next, report);
    // A file changed between the check and the read: nothing is applied.
    if (report.ok)
        HandOverConfig(calls, std::move(next));
    return report;
}

} // namespace ivr
