// SPDX-License-Identifier: Apache-2.0
// users_file.h: the registrar's authority over the telephone sets: one user
// per line,
//     EXTENSION PASSWORD [DISPLAY NAME ...]
// ('#' starts a comment line). The extension is the user part phones
// register with (digits, 1 to 15 of them), the password their digest secret
// (printable ASCII, no blanks), the display name what the set shows as its
// own name. The file must be readable by its owner only (mode 0600 or
// stricter), as it holds the passwords in the clear.
//
// Only the digest key of each user is kept (HA1 = MD5(user:realm:password),
// RFC 2617 §3.2.2.2): the password itself is not stored or logged.
//
// Threads: built before the SIP thread starts, then read only.
#ifndef SIP_USERS_FILE_H
#define SIP_USERS_FILE_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sipcard {

inline constexpr size_t kDigestKeyBytes = 16; // MD5

struct SetUser {
    std::string extension;
    std::string display_name;
    std::array<uint8_t, kDigestKeyBytes> ha1{};
};

// MD5(user:realm:password): the digest key a user proves knowing.
std::array<uint8_t, kDigestKeyBytes> digest_key(std::string_view user, std::string_view realm,
                                                std::string_view password);

class UsersFile {
  public:
    // Parses a file's text; nullopt and error ("line 3: ...") when a line is
    // bad or an extension appears twice. Errors never quote a password.
    static std::optional<UsersFile> parse(std::string_view text, std::string_view realm, std::string& error);
    // Reads and parses `path`, refusing a file that its group or others may
    // read or write.
    static std::optional<UsersFile> load(const std::string& path, std::string_view realm, std::string& error);

    const std::vector<SetUser>& users() const { return users_; }
    const SetUser* find(std::string_view extension) const;

  private:
    std::vector<SetUser> users_;
};

} // namespace sipcard

#endif
