// SPDX-License-Identifier: Apache-2.0
// The trunk's account: the password file only its owner may read, the
// address of record, the digest user name, and the back-off between
// registrations.
#include "private_file.h"
#include "trunk_account.h"
#include "trunk_registration.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace sipcard;

namespace {

// Checks how a trunk's password is read from disk, how its address is taken apart and how long it
// waits after failed registrations. The fixture gives each password test a temporary folder of its
// own, where Write creates a file with a chosen mode and hands back the path for
// read_password_file. The address and back-off tests touch no files. Expected results sit mostly
// in tables that a loop runs through.
class PasswordFile : public testing::Test {
  protected:
    PasswordFile() {
        // mkdtemp replaces the six X characters in place, so this must be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/trunk_account_test.XXXXXX";
        folder_ = mkdtemp(pattern);
    }
    ~PasswordFile() override { std::filesystem::remove_all(folder_); }
    std::string Write(const std::string& name, const std::string& text, mode_t mode) {
        const std::string path = folder_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        // The mode is set after writing, so a 0400 file can still be filled, and by chmod, because
        // the umask would alter a mode given at creation.
        chmod(path.c_str(), mode);
        return path;
    }

    std::string folder_;
};

TEST_F(PasswordFile, OnlyAFileItsOwnerAloneMayReadGivesItsOneLine) {
    struct Case {
        std::string text;
        mode_t mode;
        std::optional<std::string> password; // nullopt: refused
        std::string error;                   // part of the refusal
    };
    const std::vector<Case> cases = {
        {"s3cret\n", 0600, "s3cret", ""},
        {"s3cret", 0400, "s3cret", ""},
        {"with space\r\n", 0600, "with space", ""},
        {"s3cret\n", 0640, std::nullopt, "mode 0640 lets the group or others at it"},
        {"s3cret\n", 0604, std::nullopt, "mode 0604"},
        {"s3cret\n", 0620, std::nullopt, "mode 0620"},
        {"", 0600, std::nullopt, "holds no password"},
        {"\n", 0600, std::nullopt, "holds no password"},
        {"one\ntwo\n", 0600, std::nullopt, "alone on one line"},
        {std::string(300, 'x'), 0600, std::nullopt, "longer than"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new name for each row: without root rights, the 0400 file of the second row could not
        // be opened for writing again.
        const std::string path = Write("pw" + std::to_string(n++), c.text, c.mode);
        std::string error;
        const auto password = read_password_file(path, error);
        EXPECT_EQ(password, c.password) << path;
        if (!c.password) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            // The three rows refused for their mode hold this text, so a message quoting the file
            // would be caught.
            EXPECT_EQ(error.find("s3cret"), std::string::npos) << "the refusal shows the password: " << error;
        }
    }
}

TEST_F(PasswordFile, LinksFoldersAndMissingFilesAreRefused) {
    const std::string real = Write("real", "s3cret\n", 0600);
    const std::string link = folder_ + "/link";
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    // The link's target would be accepted by itself, so only the link can be the reason for
    // refusal.
    for (const std::string& path : {link, folder_, folder_ + "/missing"}) {
        std::string error;
        EXPECT_FALSE(read_password_file(path, error)) << path;
        EXPECT_FALSE(error.empty());
    }
}

TEST(TrunkAccount, AnAddressOfRecordGivesTheUserAndTheHost) {
    std::string error;
    const auto account = parse_trunk_uri("sip:+4930123@trunk.example.net:5080", error);
    ASSERT_TRUE(account) << error;
    EXPECT_EQ(account->user, "+4930123");
    // The port stays part of the host, and the user doubles as the digest name.
    EXPECT_EQ(account->host, "trunk.example.net:5080");
    EXPECT_EQ(account->auth_user, "+4930123");
    EXPECT_EQ(account->aor(), "sip:+4930123@trunk.example.net:5080");
    EXPECT_EQ(account->registrar(), "sip:trunk.example.net:5080");
    for (const char* bad :
         {"sips:a@b", "sip:trunk.example.net", "sip:@b", "sip:a b@c", "sip:a@b:0", "sip:a@b:99999",
          "sip:a@b;transport=tcp", "sip:a@b?x=y", "sip:a@", "sip:a\r\n@b"}) {
        EXPECT_FALSE(parse_trunk_uri(bad, error)) << bad;
        EXPECT_NE(error.find("sip:USER@HOST"), std::string::npos) << error;
    }
    EXPECT_TRUE(valid_auth_user("user-1@realm"));
    // A digest user name travels inside a quoted string, where a quote or backslash has a meaning
    // of its own.
    for (const char* bad : {"", "a\"b", "a\\b", "a b", "a\nb"})
        EXPECT_FALSE(valid_auth_user(bad)) << bad;
    EXPECT_FALSE(valid_auth_user(std::string(65, 'u')));
}

TEST(TrunkRegistration, FailuresInARowDoubleTheWaitUpToFiveMinutes) {
    // The wait is 2^(failures - 1) seconds: 5 failures give 16 and 9 give 256. Ten would give 512
    // and are held at 300; 40 would overflow 32 bits if merely shifted.
    const std::vector<std::pair<int, uint32_t>> cases = {{1, 1},   {2, 2},    {3, 4},   {5, 16},
                                                         {9, 256}, {10, 300}, {40, 300}};
    for (const auto& [failures, seconds] : cases)
        EXPECT_EQ(retry_delay_s(failures), seconds) << failures;
}

} // namespace
