// SPDX-License-Identifier: Apache-2.0
// The telephone sets' authority: the users file (its lines, its mode), the
// digest check (RFC 2617's own example, wrong passwords up to the refusal,
// stale and replayed nonces) and the registrar's bindings and expiry.
#include "digest_auth.h"
#include "registrar.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

using namespace sipcard;

namespace {

TEST(UsersFile, UsersAreReadAndOnlyTheirDigestKeysKept) {
    std::string error;
    // The text mixes "\n" and "\r\n" endings, a comment and a blank line. The display name is
    // whatever follows the password, blanks included, and must come out without the carriage
    // return.
    const auto file = UsersFile::parse("# sets\n200 s3cret Front Desk\r\n\n201 other\n", "linecard", error);
    ASSERT_TRUE(file) << error;
    ASSERT_EQ(file->users().size(), 2u);
    const SetUser* desk = file->find("200");
    ASSERT_NE(desk, nullptr);
    EXPECT_EQ(desk->display_name, "Front Desk");
    // The key covers the extension, the realm and the password together, so the users file has to
    // be parsed with the same realm that the digest check announces; under another realm the same
    // password gives a different key.
    EXPECT_EQ(desk->ha1, digest_key("200", "linecard", "s3cret"));
    EXPECT_NE(desk->ha1, digest_key("200", "other realm", "s3cret"));
    EXPECT_EQ(file->find("201")->display_name, "");
    EXPECT_EQ(file->find("202"), nullptr);
}

TEST(UsersFile, BadLinesAreRefusedWithoutQuotingAPassword) {
    // Each message may name the extension but not the password, even when the password is what is
    // wrong. In "p\x01w" the hex escape ends at the w, which is no hex digit, so the password is
    // p, a control byte and w.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2x0 pw\n", "line 1: '2x0' is not an extension (1 to 15 digits)"},
        {"1234567890123456 pw\n", "line 1: '1234567890123456' is not an extension (1 to 15 digits)"},
        {"200\n", "line 1: extension 200 has no password"},
        {"200 p\x01w\n",
         "line 1: the password of extension 200 is not 1 to 64 printable characters without blanks"},
        {"200 pw Bad \"name\"\n",
         "line 1: the display name of extension 200 is not up to 45 printable characters without quotes or "
         "backslashes"},
        {"200 pw\n\n200 again\n", "line 3: extension 200 appears twice"},
    };
    for (const auto& [text, message] : cases) {
        std::string error;
        EXPECT_FALSE(UsersFile::parse(text, "linecard", error)) << text;
        EXPECT_EQ(error, message);
    }
}

TEST(UsersFile, AFileOthersMayReadIsRefused) {
    const std::string path = testing::TempDir() + "/users_file_mode_test";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before load() reads it.
    std::ofstream(path) << "200 s3cret\n";
    std::string error;
    for (const mode_t mode : {0644, 0640, 0602}) {
        // The mode is set explicitly because the one a new file gets depends on the umask. The
        // three modes cover reading by others, reading by the group alone, and writing by others
        // without reading.
        chmod(path.c_str(), mode);
        EXPECT_FALSE(UsersFile::load(path, "linecard", error)) << std::oct << mode;
        EXPECT_NE(error.find("make it 0600"), std::string::npos) << error;
        EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    }
    chmod(path.c_str(), 0600);
    const auto file = UsersFile::load(path, "linecard", error);
    ASSERT_TRUE(file) << error;
    EXPECT_NE(file->find("200"), nullptr);
    std::filesystem::remove(path);
    EXPECT_FALSE(UsersFile::load(path, "linecard", error));
}

// RFC 2617 §3.5: the example's credentials and the response it gives.
constexpr const char* kRfcNonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
// Only the nonce count and the response vary. The uri, cnonce and qop stay fixed because the
// response is a digest over them, so changing one here would invalidate kRfcResponse.
std::string RfcAuthorization(const std::string& nc, const std::string& response) {
    return std::string("Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"") + kRfcNonce +
           "\", uri=\"/dir/index.html\", qop=auth, nc=" + nc + ", cnonce=\"0a4f113b\", response=\"" +
           response + "\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";
}
constexpr const char* kRfcResponse = "6629fae49393a05397450978507c4ef1";

// The lookup captures this and returns a pointer to key, so an instance must stay where it was
// built; a copy would still point into the first one. The nonce source returns the same nonce each
// time, which lets the fixed response match whatever challenge was issued.
struct RfcExample {
    std::array<uint8_t, kDigestKeyBytes> key = digest_key("Mufasa", "testrealm@host.com", "Circle Of Life");
    DigestAuth auth{DigestOptions{"testrealm@host.com", 300'000, 3, 60'000},
                    [this](std::string_view user) { return user == "Mufasa" ? &key : nullptr; },
                    [] { return std::string(kRfcNonce); }};
};

TEST(DigestAuth, TheRfcExampleIsAcceptedOnceItsNonceWasIssued) {
    RfcExample x;
    // A request without credentials is what gets the nonce issued. The other digest tests start
    // with the same call, so that their later credentials name a nonce the checker knows.
    const auto first = x.auth.check("Mufasa", "", "GET", 1000);
    EXPECT_EQ(first.verdict, DigestAuth::Verdict::Challenge);
    EXPECT_EQ(first.challenge, std::string("Digest realm=\"testrealm@host.com\", nonce=\"") + kRfcNonce +
                                   "\", algorithm=MD5, qop=\"auth\"");
    EXPECT_EQ(x.auth.check("Mufasa", RfcAuthorization("00000001", kRfcResponse), "GET", 2000).verdict,
              DigestAuth::Verdict::Accepted);
    // The same nonce count again is a replay; the method is part of the digest.
    const auto replay = x.auth.check("Mufasa", RfcAuthorization("00000001", kRfcResponse), "GET", 3000);
    EXPECT_EQ(replay.verdict, DigestAuth::Verdict::Challenge);
    // stale=true tells the client that only the nonce was at fault, so it can retry with the new
    // one without asking the user for the password again.
    EXPECT_NE(replay.challenge.find("stale=true"), std::string::npos);
    EXPECT_EQ(x.auth.check("Mufasa", RfcAuthorization("00000002", kRfcResponse), "POST", 4000).verdict,
              DigestAuth::Verdict::Challenge);
}

TEST(DigestAuth, WrongPasswordsAreChallengedThenRefused) {
    RfcExample x;
    x.auth.check("Mufasa", "", "GET", 0);
    // The same nonce count is sent three times and each still counts as a wrong password, so a
    // failed response does not use up its count; otherwise the second would be turned away as a
    // replay.
    const std::string wrong = RfcAuthorization("00000001", "00000000000000000000000000000000");
    const auto one = x.auth.check("Mufasa", wrong, "GET", 10);
    EXPECT_EQ(one.verdict, DigestAuth::Verdict::Challenge);
    EXPECT_EQ(one.why, "wrong password (1 of 3)");
    EXPECT_EQ(x.auth.check("Mufasa", wrong, "GET", 20).verdict, DigestAuth::Verdict::Challenge);
    const auto three = x.auth.check("Mufasa", wrong, "GET", 30);
    EXPECT_EQ(three.verdict, DigestAuth::Verdict::Forbidden);
    EXPECT_EQ(three.why, "wrong password (3 of 3), refused");
    // Even the right answer is refused until the failures are forgotten.
    EXPECT_EQ(x.auth.check("Mufasa", RfcAuthorization("00000001", kRfcResponse), "GET", 40).verdict,
              DigestAuth::Verdict::Forbidden);
    // The last wrong password came at 30, so with the 60'000 limit the failures are forgotten well
    // before 70'000. This request also fetches a fresh challenge for the one that follows.
    x.auth.check("Mufasa", "", "GET", 70'000);
    EXPECT_EQ(x.auth.check("Mufasa", RfcAuthorization("00000001", kRfcResponse), "GET", 70'010).verdict,
              DigestAuth::Verdict::Accepted);
}

TEST(DigestAuth, NoncesExpireAndCredentialsMustMatchTheUserAndRealm) {
    RfcExample x;
    x.auth.check("Mufasa", "", "GET", 0);
    // The nonce was issued at 0 and lives for 300'000, so this is one past its end. The response
    // itself is right, hence a stale challenge and not a counted failure.
    const auto expired = x.auth.check("Mufasa", RfcAuthorization("00000001", kRfcResponse), "GET", 300'001);
    EXPECT_EQ(expired.verdict, DigestAuth::Verdict::Challenge);
    EXPECT_NE(expired.challenge.find("stale=true"), std::string::npos);
    const std::string other_realm =
        "Digest username=\"Mufasa\", realm=\"elsewhere\", nonce=\"x\", uri=\"/\", "
        "response=\"6629fae49393a05397450978507c4ef1\"";
    // Credentials for one user presented on behalf of another are refused outright, while a
    // foreign realm or a scheme other than Digest only earns a new challenge.
    const std::vector<std::tuple<std::string, std::string, DigestAuth::Verdict>> cases = {
        {"Simba", RfcAuthorization("00000001", kRfcResponse), DigestAuth::Verdict::Forbidden},
        {"Mufasa", other_realm, DigestAuth::Verdict::Challenge},
        {"Mufasa", "Basic TXVmYXNhOkNpcmNsZSBPZiBMaWZl", DigestAuth::Verdict::Challenge},
    };
    for (const auto& [user, header, verdict] : cases)
        EXPECT_EQ(x.auth.check(user, header, "GET", 300'100).verdict, verdict) << user << " " << header;
}

TEST(DigestAuth, RandomNoncesAreLongAndDiffer) {
    const std::string a = random_nonce(), b = random_nonce();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
}

TEST(Registrar, ContactsAreKeptUntilTheyExpireOrAreRemoved) {
    std::string error;
    const auto users = UsersFile::parse("200 a\n201 b\n", "linecard", error);
    ASSERT_TRUE(users) << error;
    // 30 and 3600 are the shortest and longest lifetimes in seconds; the times passed to update()
    // and find() are in milliseconds.
    Registrar registrar(*users, 30, 3600);
    const std::string phone = "sip:200@127.0.0.1:15601";
    struct Case {
        std::string extension;
        std::string contact;
        bool wildcard;
        std::optional<uint32_t> expires;
        uint16_t code;
        uint32_t granted;
    };
    // A missing expiry gets the maximum and 7200 is cut to 3600, but 10 is below the minimum and
    // is refused with 423 instead of being raised. A wildcard is valid only with an expiry of 0.
    // The order matters: the 60 s row is the last one granted, and the refused rows after it must
    // leave that binding alone.
    const std::vector<Case> cases = {
        {"200", phone, false, std::nullopt, 200, 3600},
        {"200", phone, false, 7200, 200, 3600},
        {"200", phone, false, 60, 200, 60},
        {"200", phone, false, 10, 423, 0},
        {"202", phone, false, 60, 404, 0},
        {"200", "*", true, 60, 400, 0},
    };
    for (const Case& c : cases) {
        const auto reply = registrar.update({c.extension, c.contact, c.wildcard, c.expires, 1000});
        EXPECT_EQ(reply.code, c.code) << c.extension << " " << c.expires.value_or(0);
        EXPECT_EQ(reply.expires, c.granted) << c.extension << " " << c.expires.value_or(0);
    }
    // Granted at 1000 for 60 s, the binding ends at 61'000, and that instant already counts as
    // expired.
    ASSERT_NE(registrar.find("200", 60'999), nullptr);
    EXPECT_EQ(registrar.find("200", 60'999)->contact, phone);
    EXPECT_EQ(registrar.find("200", 61'000), nullptr);
    EXPECT_EQ(registrar.find("201", 1000), nullptr);

    registrar.update({"201", "sip:201@127.0.0.1:15602", false, 120, 1000});
    // An update without a contact only asks: 120 s granted at 1000 run to 121'000, so 100 s remain
    // at 21'000.
    EXPECT_EQ(registrar.update({"201", "", false, std::nullopt, 21'000}).expires, 100u);
    // An expiry of 0 removes the binding and is exempt from the 30 s minimum.
    registrar.update({"201", "sip:201@127.0.0.1:15602", false, 0, 22'000});
    EXPECT_EQ(registrar.find("201", 22'000), nullptr);
    registrar.update({"200", phone, false, 60, 30'000});
    EXPECT_EQ(registrar.update({"200", "*", true, 0, 31'000}).code, 200);
    EXPECT_EQ(registrar.find("200", 31'000), nullptr);
}

} // namespace
