// SPDX-License-Identifier: Apache-2.0
#include "settings_check.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config_keys.h"
#include "port_tree.h"
#include "profile_file.h"
#include "service_names.h"
#include "topics.h"
#include "tree_sections.h"

namespace ivr {

namespace {

using lc::ini::SameName;
using lc::ini::Trim;

// Settings files are small text files; a larger one is not one of them.
constexpr off_t kMaxSettingsBytes = 1 << 20;

// A settings file's whole text; false (with the reason) when it cannot be
// read. Opened without blocking and refused unless it is a regular file, so
// a name of a FIFO or a device never holds the caller up.
bool ReadWhole(const std::string& path, std::string& text, std::string& why) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxSettingsBytes) {
        why = S_ISREG(st.st_mode) ? "larger than " + std::to_string(kMaxSettingsBytes) + " bytes"
                                  : std::string("not a regular file");
        close(fd);
        return false;
    }
    text.clear();
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0 &&
           text.size() <= static_cast<std::size_t>(kMaxSettingsBytes))
        text.append(buffer, static_cast<std::size_t>(n));
    why = n < 0 ? std::strerror(errno) : "";
    close(fd);
    return n >= 0;
}

// The lines of `text` without their line ends (LF or CR LF).
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

// A reason when the line holds a byte no text line holds (a control
// character, random bytes), else empty.
std::string NotText(const std::string& line) {
    for (const char ch : line) {
        const auto byte = static_cast<unsigned char>(ch);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02x", byte);
            return std::string("not a text line (byte ") + hex + ")";
        }
    }
    return {};
}

// One line of an INI file as the shape of its text: blank, a comment, a
// section header, or an entry; `problem` says why it is none of them.
enum class LineKind { Blank, Header, Entry, Bad };
struct IniLine {
    LineKind kind = LineKind::Bad;
    std::string name;   // header without brackets, or the entry's key
    std::string rawKey; // the entry's key as written, blanks kept
    std::string value;
    std::string problem;
};

IniLine ReadIniLine(const std::string& raw) {
    IniLine out;
    if (out.problem = NotText(raw); !out.problem.empty())
        return out;
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == ';') {
        out.kind = LineKind::Blank;
        return out;
    }
    if (line[0] == '[') {
        if (line.back() != ']') {
            out.problem = "section header without ']'";
            return out;
        }
        out.name = Trim(line.substr(1, line.size() - 2));
        out.kind = out.name.empty() ? LineKind::Bad : LineKind::Header;
        out.problem = out.name.empty() ? "section header without a name" : "";
        return out;
    }
    const auto eq = line.find('=');
    if (eq == std::string::npos) {
        out.problem = "neither a section header nor a key=value entry";
        return out;
    }
    out.rawKey = raw.substr(0, raw.find('='));
    out.name = Trim(out.rawKey);
    out.value = Trim(line.substr(eq + 1));
    out.kind = out.name.empty() ? LineKind::Bad : LineKind::Entry;
    out.problem = out.name.empty() ? "no key before '='" : "";
    return out;
}

bool AllDigits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

class Checker {
  public:
    explicit Checker(std::vector<SettingsProblem>& problems) : problems_(problems) {}

    void Say(const std::string& file, int line, const std::string& reason) {
        problems_.push_back({file, line, reason});
    }

    // The lines of a readable file, or nothing (the reason told).
    bool Read(const std::string& path, std::vector<std::string>& lines) {
        std::string text;
        std::string why;
        if (!ReadWhole(path, text, why)) {
            Say(path, 0, why);
            return false;
        }
        lines = Lines(text);
        return true;
    }

    void Readable(const std::string& path, const std::string& namedBy) {
        std::string text;
        std::string why;
        if (!ReadWhole(path, text, why))
            Say(path, 0, why + " (named by " + namedBy + ")");
    }

  private:
    std::vector<SettingsProblem>& problems_;
};

// Config.ini: its lines, then the values that must be numbers or complete.
void CheckConfigIni(const ConfigFile& config, Checker& check) {
    const std::string path = config.Path();
    std::vector<std::string> lines;
    if (!check.Read(path, lines))
        return;
    bool inConfig = false;
    bool sawConfig = false;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const int number = static_cast<int>(n + 1);
        const IniLine line = ReadIniLine(lines[n]);
        if (line.kind == LineKind::Bad) {
            check.Say(path, number, line.problem);
        } else if (line.kind == LineKind::Header) {
            inConfig = SameName(line.name, config_key::kSection);
            sawConfig = sawConfig || inConfig;
        } else if (line.kind == LineKind::Entry && inConfig) {
            for (const char* key :
                 {config_key::kTopicCount, config_key::kCallLogDays, config_key::kHeardMessageDays})
                if (SameName(line.name, key) && !line.value.empty() && !AllDigits(line.value))
                    check.Say(path, number, std::string(key) + " '" + line.value + "' is not a whole number");
        }
    }
    if (!sawConfig)
        check.Say(path, 0, std::string("no section [") + config_key::kSection + "]");
    const std::string count = config.Read(config_key::kTopicCount, "0");
    if (AllDigits(count))
        for (int i = 1; i <= LeadingNumber(count); ++i) {
            const std::string key = config_key::TopicKey(i);
            if (config.Read(key).size() < 2) {
                check.Say(path, 0,
                          key + " is empty or has no wave path after its answer key, while " +
                              config_key::kTopicCount + " is " + count);
                break;
            }
        }
}

// A tree value: a known service or a wave file's path, either with '@'.
std::string BadTreeValue(std::string value) {
    if (IsGuarded(value))
        value.pop_back();
    if (value.empty())
        return "no prompt or service after '='";
    if (value == kServiceVoiceMail || value == kServiceQuiz || value == kServiceSwitchOver ||
        value == kServiceNormal)
        return {};
    const bool path = value.find('/') != std::string::npos ||
                      (value.size() > 4 && SameName(value.substr(value.size() - 4), ".wav"));
    if (path)
        return {};
    return "unknown service '" + value + "' (services: " + std::string(kServiceVoiceMail) + ", " +
           std::string(kServiceQuiz) + ", " + std::string(kServiceSwitchOver) + "; or a wave file's path)";
}

bool IsTreeHeader(const std::string& name) {
    const std::string_view prefix = tree_section::kPortPrefix;
    if (name == tree_section::kTemplateName)
        return true;
    if (!name.starts_with(prefix) || name.size() == prefix.size() || !AllDigits(name.substr(prefix.size())) ||
        name.size() > prefix.size() + 3)
        return false;
    const int port = std::stoi(name.substr(prefix.size()));
    return port >= 1 && port < kTrees;
}

// An INI file of plain sections and entries: every line has a shape.
void CheckIniLines(const std::string& path, Checker& check) {
    std::vector<std::string> lines;
    if (!check.Read(path, lines))
        return;
    for (std::size_t n = 0; n < lines.size(); ++n)
        if (const IniLine line = ReadIniLine(lines[n]); line.kind == LineKind::Bad)
            check.Say(path, static_cast<int>(n + 1), line.problem);
}

} // namespace

std::string Describe(const SettingsProblem& problem) {
    return problem.file + (problem.line > 0 ? " line " + std::to_string(problem.line) : std::string()) +
           ": " + problem.reason;
}

std::vector<SettingsProblem> CheckTreeFile(const std::string& path) {
    std::vector<SettingsProblem> problems;
    Checker check(problems);
    std::vector<std::string> lines;
    if (!check.Read(path, lines))
        return problems;
    bool inSection = false;
    bool sawTemplate = false;
    std::map<std::string, int> keys; // of the current section -> line
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const int number = static_cast<int>(n + 1);
        IniLine line = ReadIniLine(lines[n]);
        if (line.kind == LineKind::Bad) {
            check.Say(path, number, line.problem);
        } else if (line.kind == LineKind::Header && lines[n][0] != '[') {
            // The tree file's reader ends a section only at a '[' that starts the line.
            check.Say(path, number, "a section header starts the line");
        } else if (line.kind == LineKind::Header) {
            // ... and finds a header with its spaces taken out.
            std::string compact = lines[n];
            std::erase(compact, ' ');
            line.name = compact.substr(1, compact.size() - 2);
            inSection = IsTreeHeader(line.name);
            sawTemplate = sawTemplate || line.name == tree_section::kTemplateName;
            keys.clear();
            if (!inSection)
                check.Say(path, number,
                          "unknown section [" + line.name + "] (sections: " + tree_section::kTemplate + ", " +
                              tree_section::PortSection(1) + " ... " + tree_section::PortSection(kTrees - 1) +
                              ")");
        } else if (line.kind == LineKind::Entry && inSection) {
            if (!IsWellFormedKey(line.rawKey))
                check.Say(path, number,
                          "'" + line.rawKey + "' is not a tree key (0, or up to " +
                              std::to_string(kMaxKeyLength) + " of the keys 1-9)");
            else if (const auto [at, added] = keys.emplace(line.name, number); !added)
                check.Say(path, number,
                          "key " + line.name + " again (line " + std::to_string(at->second) + ")");
            if (const std::string why = BadTreeValue(line.value); !why.empty())
                check.Say(path, number, why);
        } else if (line.kind == LineKind::Entry) {
            check.Say(path, number, "entry before any section header");
        }
    }
    if (!sawTemplate)
        check.Say(path, 0, std::string("no section ") + tree_section::kTemplate);
    return problems;
}

std::vector<SettingsProblem> CheckSettings(const ConfigFile& config, const std::string& profilePath) {
    std::vector<SettingsProblem> problems;
    Checker check(problems);
    CheckConfigIni(config, check);
    std::error_code ec;
    if (!profilePath.empty() && std::filesystem::exists(profilePath, ec))
        CheckIniLines(profilePath, check);
    // A folder whose console has not started yet names no tree file: the
    // start names the folder's own.
    for (SettingsProblem& p : CheckTreeFile(config.Read(config_key::kTreeFilePath, config.DefaultTreePath())))
        problems.push_back(std::move(p));
    if (const std::string users = config.Read(config_key::kUserIdFile); !users.empty())
        check.Readable(users, config_key::kUserIdFile);
    return problems;
}

} // namespace ivr
