// SPDX-License-Identifier: Apache-2.0
// The caller ID a SIP call shows: From or a trusted P-Asserted-Identity,
// privacy, tel: URIs, long and non-ASCII names, and the driver's record.
#include "caller_identity.h"

#include <gtest/gtest.h>

using namespace sipcard;

namespace {

// Checks how one caller ID is chosen from the identities and privacy wishes of a SIP call, and how
// the result is laid out as bytes for the driver. Two small builders turn identities into inputs,
// a table pairs each input with the expected kind, number and name, and a single loop runs
// choose_caller_id over the table. The record test then builds results directly, so it does not
// depend on the choice rules.
struct Case {
    const char* what;
    CallerIdInput input;
    CallerIdKind kind;
    std::string number;
    std::string name;
};

const SipIdentity kAlice{"Alice", "sip", "5551234", "pbx.example"};
// Its number carries separators and differs from Alice's in every field, so a row using it shows
// both which identity won and that the number was cleaned.
const SipIdentity kAsserted{"Front desk", "tel", "+1-555-000-1111", ""};

CallerIdInput from(const SipIdentity& id, std::string_view privacy = {}) {
    CallerIdInput in;
    in.from = id;
    in.privacy = privacy;
    return in;
}

CallerIdInput asserted(const SipIdentity& id, const SipIdentity& pai, bool trusted) {
    CallerIdInput in = from(id);
    in.has_asserted = true;
    in.asserted = pai;
    // The asserted identity is present in either case; only this flag decides whether it replaces
    // From.
    in.peer_trusted = trusted;
    return in;
}

TEST(CallerIdentity, ChoosesAndCleansTheIdentity) {
    const std::string long_name(60, 'x');
    const std::string long_number(40, '5');
    // Some rows combine rules. The tel: row keeps the leading plus, drops the separators and cuts
    // everything from the semicolon. A user that is no number moves to the name and leaves the
    // number empty, yet the kind stays Present. In the row of other scripts, the three-byte
    // character, the control byte and the invalid byte each become one question mark, which makes
    // three.
    const std::vector<Case> cases = {
        {"From", from(kAlice), CallerIdKind::Present, "5551234", "Alice"},
        {"trusted P-Asserted-Identity", asserted(kAlice, kAsserted, true), CallerIdKind::Present,
         "+15550001111", "Front desk"},
        {"untrusted P-Asserted-Identity", asserted(kAlice, kAsserted, false), CallerIdKind::Present,
         "5551234", "Alice"},
        {"Privacy: id", from(kAlice, "id"), CallerIdKind::Withheld, "", ""},
        {"Privacy: header;user", from(kAlice, "header; user"), CallerIdKind::Withheld, "", ""},
        {"Privacy: none", from(kAlice, "none"), CallerIdKind::Present, "5551234", "Alice"},
        {"anonymous From", from({"Anonymous", "sip", "anonymous", "anonymous.invalid"}),
         CallerIdKind::Withheld, "", ""},
        {"tel: URI with separators", from({"", "tel", "+44-(20)-7946.0000;phone-context=x", ""}),
         CallerIdKind::Present, "+442079460000", ""},
        {"user that is no number", from({"", "sip", "alice", "h"}), CallerIdKind::Present, "", "alice"},
        {"nothing at all", from({"", "sip", "", "h"}), CallerIdKind::Unavailable, "", ""},
        {"long name", from({long_name, "sip", "1", "h"}), CallerIdKind::Present, "1", std::string(45, 'x')},
        {"diacritics", from({"Zo\xc3\xab M\xc3\xbcller", "sip", "1", "h"}), CallerIdKind::Present, "1",
         "Zoe Muller"},
        {"other scripts and controls", from({"\xe6\x97\xa5\x01\xff", "sip", "1", "h"}), CallerIdKind::Present,
         "1", "???"},
        {"number too long", from({"", "sip", long_number, "h"}), CallerIdKind::Present, std::string(31, '5'),
         ""},
    };
    for (const Case& c : cases) {
        const CallerId id = choose_caller_id(c.input);
        // Non-fatal checks let the remaining rows run after a mismatch, and the label tells which
        // row failed.
        EXPECT_EQ(id.kind, c.kind) << c.what;
        EXPECT_EQ(id.number, c.number) << c.what;
        EXPECT_EQ(id.name, c.name) << c.what;
    }
}

TEST(CallerIdentity, RecordHoldsKindNumberAndNameEachEndedByNul) {
    const CallerId present{CallerIdKind::Present, "+15", "Al"};
    EXPECT_EQ(present.record(), (std::vector<uint8_t>{1, '+', '1', '5', 0, 'A', 'l', 0}));
    const CallerId withheld{CallerIdKind::Withheld, "", ""};
    // Empty fields still write their terminators, so the shortest record is 3 bytes.
    EXPECT_EQ(withheld.record(), (std::vector<uint8_t>{2, 0, 0}));
    const CallerId longest{CallerIdKind::Present, std::string(kMaxNumberChars, '1'),
                           std::string(kMaxNameChars, 'n')};
    // With the lengths the table above expects for cut values, 31 and 45, the longest record is 1
    // + 31 + 1 + 45 + 1 = 79 bytes. Raising either limit by more than one character in total would
    // pass 80.
    EXPECT_LE(longest.record().size(), 80u); // one driver reply
}

} // namespace
