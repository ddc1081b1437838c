// SPDX-License-Identifier: Apache-2.0
// The card information and early caller-ID parsers: the optional capability
// byte, and every way a caller-ID record can be malformed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card_replies.h"
#include "early_caller_id_reply.h"

namespace lc::test {
namespace {

using Bytes = std::vector<uint8_t>;

// An 8-port card information reply: status 1, ports FXO, second bytes 7.
Bytes CardInfoReply() {
    Bytes r{1};
    r.insert(r.end(), 8, 2);
    r.insert(r.end(), 8, 7);
    return r;
}

TEST(CardInfoParse, CapabilityByteIsOptional) {
    struct Case {
        Bytes extra;
        uint8_t capabilities;
    };
    const Case cases[] = {
        {{}, 0},              // 1 + 2n: no capabilities, as every card before them
        {{0x07}, 0x07},       // early caller ID, far end cleared, digital
        {{0x02}, 0x02},       // far end cleared alone
        {{0xF9}, 0x01},       // bits this engine does not know are dropped
        {{0x04, 0x55}, 0x04}, // bytes after the capability byte are ignored
    };
    for (const Case& c : cases) {
        Bytes reply = CardInfoReply();
        reply.insert(reply.end(), c.extra.begin(), c.extra.end());
        platform::CardInfo info;
        ASSERT_TRUE(platform::ParseCardInfo(reply, 8, info)) << reply.size();
        EXPECT_EQ(info.status, 1);
        EXPECT_EQ(info.types[7], 2);
        EXPECT_EQ(info.second[0], 7);
        EXPECT_EQ(info.capabilities, c.capabilities) << reply.size();
    }
}

TEST(CardInfoParse, ShortReplyOrTooManyPortsIsRefused) {
    Bytes reply = CardInfoReply();
    platform::CardInfo info;
    EXPECT_FALSE(platform::ParseCardInfo({reply.data(), reply.size() - 1}, 8, info));
    EXPECT_FALSE(platform::ParseCardInfo(reply, 16, info)); // 17 bytes are not a 16-port reply
    EXPECT_FALSE(platform::ParseCardInfo(reply, 17, info));
}

TEST(EarlyCallerIdParse, RecordsOfEveryKind) {
    struct Case {
        Bytes reply;
        platform::CallerIdKind kind;
        std::string number, name;
    };
    const std::string longestNumber = "+" + std::string(30, '9'); // 31 characters and the NUL
    const std::string longestName = std::string(45, '~');         // 45 characters and the NUL
    const Case cases[] = {
        {EarlyCallerIdReply(1, "+4930123456", "Alice Example"), platform::CallerIdKind::Number, "+4930123456",
         "Alice Example"},
        {EarlyCallerIdReply(1, "*31#0800", ""), platform::CallerIdKind::Number, "*31#0800", ""},
        {EarlyCallerIdReply(1, "", "Reception"), platform::CallerIdKind::Number, "", "Reception"},
        {EarlyCallerIdReply(1, longestNumber, longestName), platform::CallerIdKind::Number, longestNumber,
         longestName},
        {EarlyCallerIdReply(2, "", ""), platform::CallerIdKind::Withheld, "", ""},
        {EarlyCallerIdReply(3, "", ""), platform::CallerIdKind::Unavailable, "", ""},
    };
    for (const Case& c : cases) {
        platform::EarlyCallerId out;
        ASSERT_EQ(platform::ParseEarlyCallerId(c.reply, out), platform::CallerIdReply::Record) << c.number;
        EXPECT_EQ(out.kind, c.kind);
        EXPECT_EQ(std::string(out.number.data()), c.number);
        EXPECT_EQ(std::string(out.name.data()), c.name);
    }
}

TEST(EarlyCallerIdParse, NothingPending) {
    platform::EarlyCallerId out;
    EXPECT_EQ(platform::ParseEarlyCallerId(Bytes{0}, out), platform::CallerIdReply::None);
    EXPECT_EQ(platform::ParseEarlyCallerId(EarlyCallerIdReply(0, "", ""), out),
              platform::CallerIdReply::None);
}

TEST(EarlyCallerIdParse, MalformedRecordsAreRefusedAndLeaveTheOutputAlone) {
    struct Case {
        const char* what;
        Bytes reply;
    };
    Bytes unterminatedName = EarlyCallerIdReply(1, "123", "Bob");
    unterminatedName.pop_back();
    const Case cases[] = {
        {"empty reply", {}},
        {"unknown kind", EarlyCallerIdReply(4, "123", "")},
        {"kind only", {1}},
        {"number without its NUL", {1, '1', '2', '3'}},
        {"name missing", {1, '1', '2', '3', 0}},
        {"name without its NUL", unterminatedName},
        {"number of 32 characters", EarlyCallerIdReply(1, std::string(32, '1'), "")},
        {"name of 46 characters", EarlyCallerIdReply(1, "1", std::string(46, 'a'))},
        {"letter in the number", EarlyCallerIdReply(1, "12a4", "")},
        {"space in the number", EarlyCallerIdReply(1, "12 4", "")},
        {"control character in the name", EarlyCallerIdReply(1, "1", "Bob\nDROP")},
        {"byte above ASCII in the name", EarlyCallerIdReply(1, "1", "Jos\xC3\xA9")},
        {"withheld with a number", EarlyCallerIdReply(2, "123", "")},
        {"unavailable with a name", EarlyCallerIdReply(3, "", "Bob")},
        {"bytes after the name",
         [] {
             Bytes r = EarlyCallerIdReply(1, "123", "Bob");
             r.push_back('x');
             return r;
         }()},
    };
    for (const Case& c : cases) {
        platform::EarlyCallerId out;
        out.number[0] = 'k';
        EXPECT_EQ(platform::ParseEarlyCallerId(c.reply, out), platform::CallerIdReply::Refused) << c.what;
        EXPECT_EQ(out.kind, platform::CallerIdKind::None) << c.what;
        EXPECT_EQ(out.number[0], 'k') << c.what;
    }
}

} // namespace
} // namespace lc::test
