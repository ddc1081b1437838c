#include "settings_reload.h"

#include <cerrno>
#include <cstring>
#include <fstream>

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

std::string PortList(const std::vector<int>& ports) {
    std::string text;
    for (const int port : ports)
        text += (text.empty() ? "" : ", ") + std::to_string(port);
    return text;
}

void ReloadTrees(IvrConsole& console, ReloadReport& report) {
    CallCenter& calls = console.Calls();
    const std::string path = console.Config().Read("CONFIG_FILE_PATH");
    TreeSet trees;
    if (!calls.ReadTrees(trees)) {
        report.ok = false;
        report.lines.push_back(path + ": " + WhyNoTemplate(console.Config()) +
                               "; the service trees in use are kept");
        return;
    }
    const auto old = calls.Trees();
    std::vector<int> changed;
    for (int n = 1; n < kTrees; ++n)
        if ((*old)[n] != trees[n])
            changed.push_back(n);
    calls.ReplaceTrees(std::move(trees));
    report.lines.push_back(
        path + ": " +
        (changed.empty() ? "service trees unchanged" : "new service trees for port " + PortList(changed)));
}

void ReloadTopics(IvrConsole& console, MessageSink& messages, ReloadReport& report) {
    const ConfigFile& config = console.Config();
    const int count = LeadingNumber(config.Read("Topic_Count", "0"));
    // A topic list cut short is told by LoadTopics (message box and detail line).
    std::vector<Topic> topics = LoadTopics(config, messages);
    const auto read = static_cast<int>(topics.size());
    report.ok = report.ok && read >= count;
    const auto old = console.Calls().Topics();
    if (static_cast<int>(old->size()) != read)
        report.lines.push_back(config.Path() + ": " + std::to_string(read) + " quiz topics (were " +
                               std::to_string(old->size()) + ")");
    console.Calls().ReplaceTopics(std::move(topics));
}

void ReloadUserIds(IvrConsole& console, ReloadReport& report) {
    const std::string path = console.Config().Read("Authentica_File");
    if (path.empty())
        return;
    if (const std::string why = Unreadable(path); !why.empty()) {
        report.ok = false;
        report.lines.push_back(path + ": " + why + " (Config.ini [" + kConfigSection +
                               "] Authentica_File); the user IDs in use are kept");
        return;
    }
    std::vector<std::string> ids = LoadUserIds(path);
    if (*console.Calls().UserIds() != ids)
        report.lines.push_back(path + ": " + std::to_string(ids.size()) + " user IDs");
    console.Calls().ReplaceUserIds(std::move(ids));
}

void ReloadExtensions(IvrConsole& console, ReloadReport& report) {
    ChannelTexts& texts = console.Calls().Texts();
    std::vector<std::string> before;
    for (int c = 0; c < texts.Rows(); ++c)
        before.push_back(texts.Get(c).extension);
    console.Calls().LoadExtensions(console.Profile());
    std::vector<int> changed;
    for (int c = 0; c < static_cast<int>(before.size()); ++c)
        if (texts.Get(c).extension != before[static_cast<std::size_t>(c)])
            changed.push_back(c + 1);
    if (!changed.empty())
        report.lines.push_back(console.Profile().Path() + ": new extension numbers for port " +
                               PortList(changed));
}

} // namespace

ReloadReport ReloadSettings(IvrConsole& console, MessageSink& messages) {
    ReloadReport report;
    ReloadTrees(console, report);
    ReloadTopics(console, messages, report);
    ReloadUserIds(console, report);
    ReloadExtensions(console, report);
    return report;
}

} // namespace ivr
