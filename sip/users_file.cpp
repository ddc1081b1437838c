// SPDX-License-Identifier: Apache-2.0
// users_file.cpp: reading the users file and keeping each user's digest key.
#include "users_file.h"

#include "re_ref.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace sipcard {

namespace {

// Turns the text of a users file into a list of users with digest keys, all or nothing: the first
// bad line ends the parse with a message and no list. load() checks the file's mode, reads it
// whole, hands the text to parse() and puts the path before the message of a failed parse. find()
// serves both the duplicate check while the list grows and later lookups. The realm is hashed into
// each key, so another realm needs a new parse.
constexpr size_t kMaxExtensionDigits = 15;
constexpr size_t kMaxPasswordChars = 64;
constexpr size_t kMaxDisplayChars = 45;

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Accepts 0x21 to 0x7E. An empty string passes too, but parse() hands over only a word read by >>,
// which has at least one character.
bool printable(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

bool printable_name(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return c >= ' ' && c < 0x7F && c != '"' && c != '\\'; });
}

} // namespace

std::array<uint8_t, kDigestKeyBytes> digest_key(std::string_view user, std::string_view realm,
                                                std::string_view password) {
    // The order and the single colons are part of the key: 100, pbx and pw give "100:pbx:pw".
    const std::string secret = std::string(user) + ":" + std::string(realm) + ":" + std::string(password);
    std::array<uint8_t, kDigestKeyBytes> key{};
    md5(reinterpret_cast<const uint8_t*>(secret.data()), secret.size(), key.data());
    return key;
}

std::optional<UsersFile> UsersFile::parse(std::string_view text, std::string_view realm, std::string& error) {
    UsersFile file;
    std::istringstream in{std::string(text)};
    std::string row;
    for (int row_number = 1; std::getline(in, row); ++row_number) {
        const auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(row_number) + ": " + why;
            return std::nullopt;
        };
        // getline removes only the line feed. The carriage return of a CRLF file would stay in the
        // display name and fail printable_name().
        if (!row.empty() && row.back() == '\r')
            row.pop_back();
        std::istringstream words(row);
        std::string extension, password;
        // A blank line fails the extraction. Only a first word starting with '#' makes a comment:
        // in "100 pw # desk" the name is "# desk".
        if (!(words >> extension) || extension[0] == '#')
            continue;
        if (!all_digits(extension) || extension.size() > kMaxExtensionDigits)
            return fail("'" + extension + "' is not an extension (1 to 15 digits)");
        if (!(words >> password))
            return fail("extension " + extension + " has no password");
        if (password.size() > kMaxPasswordChars || !printable(password))
            return fail("the password of extension " + extension +
                        " is not 1 to 64 printable characters without blanks");
        std::string name;
        // With nothing after the password, name stays empty and passes the check: it is optional.
        std::getline(words >> std::ws, name);
        if (name.size() > kMaxDisplayChars || !printable_name(name))
            return fail("the display name of extension " + extension +
                        " is not up to 45 printable characters without quotes or backslashes");
        if (file.find(extension) != nullptr)
            return fail("extension " + extension + " appears twice");
        file.users_.push_back({extension, name, digest_key(extension, realm, password)});
    }
    return file;
}

std::optional<UsersFile> UsersFile::load(const std::string& path, std::string_view realm,
                                         std::string& error) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // One group or other bit is enough to refuse, execute included: 0640 and 0601 fail, 0600 and
    // 0400 pass.
    if (info.st_mode & (S_IRWXG | S_IRWXO)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        error = path + ": mode " + mode + " lets others read the passwords; make it 0600 (chmod 600)";
        return std::nullopt;
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // Tests in, not text: copying an empty file sets the fail bit on text, yet such a file parses
    // as a list without users.
    if (!in) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    std::string why;
    auto parsed = parse(text.str(), realm, why);
    if (!parsed)
        error = path + ": " + why;
    return parsed;
}

// Compares as text, so 7 and 07 are two users. The pointer refers into users_ and holds only while
// that vector is unchanged.
const SetUser* UsersFile::find(std::string_view extension) const {
    const auto it = std::find_if(users_.begin(), users_.end(),
                                 [&](const SetUser& u) { return u.extension == extension; });
    return it == users_.end() ? nullptr : &*it;
}

} // namespace sipcard
