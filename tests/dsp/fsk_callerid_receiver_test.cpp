// SPDX-License-Identifier: Apache-2.0
// FSK caller-ID receiver against bursts made by the reference library:
// Bellcore MDMF and SDMF over Bell 202 and ETSI call set-up over V.23 from
// its ADSI transmitter, and raw byte streams (bad checksums, overruns,
// long fields) from its FSK modulator.
#include "fsk_callerid_receiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spandsp_signals.h"

namespace lc::dsp {
namespace {

using Samples = std::vector<int16_t>;

// Message bytes (without checksum: the transmitter appends it) to a burst.
Samples AdsiBurst(int standard, const std::vector<uint8_t>& msg) {
    Samples out(800, 0); // silence before the burst
    lc::test::appendAdsiBurst(out, standard, msg.data(), static_cast<int>(msg.size()));
    // Another 800 samples, 100 ms at 8000 a second, so the receiver still gets frames after the
    // last character of the burst.
    out.insert(out.end(), 800, 0);
    return out;
}

// Serves SDMF as well as MDMF. The first adsi_add_field call opens the message with its type, and
// each later one appends a field and returns the new length, so len has to be threaded through
// every call.
std::vector<uint8_t> MdmfMessage(int type, const std::vector<std::pair<int, std::string>>& fields) {
    std::vector<uint8_t> msg(300);
    adsi_tx_state_t* tx = adsi_tx_init(nullptr, ADSI_STANDARD_CLASS);
    // A length of -1 tells the library to start a new message; the field pointer and size are
    // unused here.
    int len = adsi_add_field(tx, msg.data(), -1, static_cast<uint8_t>(type), nullptr, 0);
    for (const auto& [ftype, text] : fields) {
        len = adsi_add_field(tx, msg.data(), len, static_cast<uint8_t>(ftype),
                             reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
    }
    // The transmitter state was only needed to format the fields. The bytes are in msg, cut below
    // from the 300-byte working buffer to the length really used.
    adsi_tx_free(tx);
    msg.resize(static_cast<std::size_t>(len));
    return msg;
}

// Raw bytes (checksum included as given) framed as characters after a
// seizure and mark preamble, through the reference FSK modulator.
struct BitSource {
    std::vector<int> bits;
    std::size_t pos = 0;
    // Static because the modulator takes a plain function pointer plus a user pointer. Past the
    // last bit it keeps returning 1 (mark), so the carrier holds until the sample buffer is full
    // instead of ending early.
    static int Get(void* user) {
        auto* self = static_cast<BitSource*>(user);
        return self->pos < self->bits.size() ? self->bits[self->pos++] : 1;
    }
};

Samples RawBurst(FskModem modem, const std::vector<uint8_t>& bytes) {
    BitSource src;
    // 300 alternating bits are 250 ms at 1200 bit/s; the 180 ones after them are 150 ms of mark.
    for (int i = 0; i < 300; ++i)
        src.bits.push_back(i & 1);
    for (int i = 0; i < 180; ++i)
        src.bits.push_back(1);
    for (uint8_t b : bytes) {
        // Start bit 0, eight data bits with the lowest first, stop bit 1. For example 0x04 goes
        // out as 0 00100000 1.
        src.bits.push_back(0);
        for (int i = 0; i < 8; ++i)
            src.bits.push_back((b >> i) & 1);
        src.bits.push_back(1);
    }
    for (int i = 0; i < 20; ++i)
        src.bits.push_back(1);
    // Both presets run at 1200 bit/s, so the sample count below holds for either modem.
    const fsk_spec_t* modemParams = &preset_fsk_specs[modem == FskModem::V23 ? FSK_V23CH1 : FSK_BELL202];
    // The modulator keeps the address of src and pulls bits through it, so src must stay alive and
    // unmoved until fsk_tx returns.
    fsk_tx_state_t* tx = fsk_tx_init(nullptr, modemParams, &BitSource::Get, &src);
    fsk_tx_power(tx, -13.0f);
    // Bits times 8000/1200, rounded up so that the last bit is not cut. Six message bytes give 300
    // + 180 + 60 + 20 = 560 bits, which is 3733.3 and becomes 3734 samples.
    const std::size_t samples = (src.bits.size() * 8000 + 1199) / 1200;
    Samples out(samples);
    fsk_tx(tx, out.data(), static_cast<int>(samples));
    fsk_tx_free(tx);
    return out;
}

std::vector<uint8_t> WithChecksum(std::vector<uint8_t> msg) {
    unsigned sum = 0;
    for (uint8_t b : msg)
        sum += b;
    // Two's complement of the sum, so that all bytes with the checksum add up to 0 modulo 256. For
    // 0x04, 3, '1', '2', '3' the sum is 157 and the checksum 99.
    msg.push_back(static_cast<uint8_t>(-sum & 0xFF));
    return msg;
}

// Feeds the samples in frames of frameLen; returns how many messages completed.
int Feed(FskCallerIdReceiver& rx, const Samples& s, std::size_t frameLen = 80) {
    return lc::test::feedCounting(rx, s, frameLen);
}

// A message of the reference ADSI transmitter and what the receiver must
// make of it.
struct AdsiCase {
    const char* label;
    int standard;
    int messageType;
    // Type and text in sending order. Type 0 adds the text bare, without a type and length in
    // front, which is how the SDMF rows put the number straight after the eight date and time
    // digits.
    std::vector<std::pair<int, std::string>> fields;
    FskModem modem;
    // An empty string means the receiver must report no text, as for a withheld number or a format
    // that carries no name.
    const char* wantNumber;
    const char* wantName;
};

const AdsiCase kAdsiCases[] = {
    {"Bell202Mdmf",
     ADSI_STANDARD_CLASS,
     CLASS_MDMF_CALLERID,
     {{MCLASS_DATETIME, "10011750"}, {MCLASS_CALLER_NUMBER, "6095551212"}, {MCLASS_CALLER_NAME, "Joe Smith"}},
     FskModem::Bell202,
     "6095551212",
     "Joe Smith"},
    {"Bell202Sdmf",
     ADSI_STANDARD_CLASS,
     CLASS_SDMF_CALLERID,
     {{0, "10011750"}, {0, "6095551212"}},
     FskModem::Bell202,
     "6095551212",
     ""},
    {"SdmfPrivateNumberIsEmpty",
     ADSI_STANDARD_CLASS,
     CLASS_SDMF_CALLERID,
     {{0, "10011750"}, {0, "P"}},
     FskModem::Bell202,
     "",
     ""},
    {"V23EtsiCallSetup",
     ADSI_STANDARD_CLIP,
     CLIP_MDMF_CALLERID,
     {{CLIP_CALLTYPE, "\x81"},
      {CLIP_DATETIME, "10011750"},
      {CLIP_CALLER_NUMBER, "441234567890"},
      {CLIP_CALLER_NAME, "Fred"}},
     FskModem::V23,
     "441234567890",
     "Fred"},
    {"AbsenceParametersGiveEmptyTexts",
     ADSI_STANDARD_CLIP,
     CLIP_MDMF_CALLERID,
     {{CLIP_DATETIME, "10011750"}, {CLIP_ABSENCE1, "O"}, {CLIP_ABSENCE2, "P"}},
     FskModem::V23,
     "",
     ""},
};

class AdsiMessageTest : public ::testing::TestWithParam<AdsiCase> {};

TEST_P(AdsiMessageTest, Decodes) {
    const AdsiCase& c = GetParam();
    const Samples s = AdsiBurst(c.standard, MdmfMessage(c.messageType, c.fields));
    FskCallerIdReceiver rx(c.modem);
    // Exactly one: a burst reported twice fails just as a missed one does.
    EXPECT_EQ(Feed(rx, s), 1);
    EXPECT_STREQ(rx.message().number, c.wantNumber);
    EXPECT_STREQ(rx.message().name, c.wantName);
}

// The label becomes part of the test name, so it must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(FskCallerIdReceiver, AdsiMessageTest, ::testing::ValuesIn(kAdsiCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(FskCallerIdReceiver, AnyFrameLengthWorks) {
    const Samples s = AdsiBurst(
        ADSI_STANDARD_CLASS,
        MdmfMessage(CLASS_MDMF_CALLERID, {{MCLASS_CALLER_NUMBER, "123"}, {MCLASS_CALLER_NAME, "X"}}));
    // A bit lasts about 6.7 samples, so frames of 1 and 7 split bits between calls, while 1000
    // samples span 150 bits. The result must not depend on where the cuts fall.
    for (std::size_t frame : {1u, 7u, 80u, 1000u}) {
        FskCallerIdReceiver rx(FskModem::Bell202);
        EXPECT_EQ(Feed(rx, s, frame), 1) << frame;
        EXPECT_STREQ(rx.message().number, "123") << frame;
    }
}

TEST(FskCallerIdReceiver, RawBurstDecodes) {
    const std::string number = "5551234";
    // The message length counts the parameter's own type and length bytes: 2 + 7 digits = 9.
    std::vector<uint8_t> msg = {0x80, static_cast<uint8_t>(2 + number.size()), 0x02,
                                static_cast<uint8_t>(number.size())};
    msg.insert(msg.end(), number.begin(), number.end());
    for (FskModem modem : {FskModem::Bell202, FskModem::V23}) {
        FskCallerIdReceiver rx(modem);
        EXPECT_EQ(Feed(rx, RawBurst(modem, WithChecksum(msg))), 1);
        EXPECT_STREQ(rx.message().number, "5551234");
    }
}

TEST(FskCallerIdReceiver, BadChecksumIsDropped) {
    std::vector<uint8_t> msg = WithChecksum({0x80, 5, 0x02, 3, '1', '2', '3'});
    // One flipped bit leaves the framing intact but makes the total 1 instead of 0 modulo 256, so
    // only the checksum can reject the message.
    msg.back() ^= 0x01;
    FskCallerIdReceiver rx(FskModem::Bell202);
    EXPECT_EQ(Feed(rx, RawBurst(FskModem::Bell202, msg)), 0);
    EXPECT_STREQ(rx.message().number, "");
}

// Both messages carry a correct checksum, so the length checks alone must refuse them. The second
// also reaches a receiver that has just dropped one.
TEST(FskCallerIdReceiver, ParameterOverrunningTheMessageIsDropped) {
    // The number parameter claims 9 bytes but the message holds only 3 of them.
    FskCallerIdReceiver rx(FskModem::Bell202);
    EXPECT_EQ(Feed(rx, RawBurst(FskModem::Bell202, WithChecksum({0x80, 5, 0x02, 9, '1', '2', '3'}))), 0);
    // An SDMF message too short for its date and time.
    EXPECT_EQ(Feed(rx, RawBurst(FskModem::Bell202, WithChecksum({0x04, 3, '1', '2', '3'}))), 0);
}

TEST(FskCallerIdReceiver, LongFieldsAreCutTo63Characters) {
    const std::string number(120, '9');
    std::string name(120, 'N');
    name[0] = '\xC4'; // non-ASCII bytes pass through
    // 4 + 120 + 120 = 244 still fits the one-byte message length. The number's stored text is cut,
    // yet all 120 bytes must be consumed for the name parameter behind it to be found.
    std::vector<uint8_t> msg = {0x80, static_cast<uint8_t>(4 + number.size() + name.size()), 0x02,
                                static_cast<uint8_t>(number.size())};
    msg.insert(msg.end(), number.begin(), number.end());
    msg.push_back(0x07);
    msg.push_back(static_cast<uint8_t>(name.size()));
    msg.insert(msg.end(), name.begin(), name.end());
    FskCallerIdReceiver rx(FskModem::Bell202);
    // The texts mean nothing without a completed message, so a miss ends the test here.
    ASSERT_EQ(Feed(rx, RawBurst(FskModem::Bell202, WithChecksum(msg))), 1);
    EXPECT_EQ(std::string(rx.message().number), number.substr(0, 63));
    EXPECT_EQ(std::string(rx.message().name), name.substr(0, 63));
}

TEST(FskCallerIdReceiver, NoiseAloneGivesNothing) {
    awgn_state_t* noise = awgn_init_dbm0(nullptr, 99, -20.0f);
    // Twenty seconds of noise; the fixed seed makes every run the same.
    Samples s(8000 * 20);
    for (int16_t& v : s)
        v = awgn(noise);
    awgn_free(noise);
    FskCallerIdReceiver rx(FskModem::Bell202);
    EXPECT_EQ(Feed(rx, s), 0);
}

TEST(FskCallerIdReceiver, DecodesInNoiseAndAtLowLevel) {
    const Samples clean =
        AdsiBurst(ADSI_STANDARD_CLASS, MdmfMessage(CLASS_MDMF_CALLERID, {{MCLASS_DATETIME, "10011750"},
                                                                         {MCLASS_CALLER_NUMBER, "6095551212"},
                                                                         {MCLASS_CALLER_NAME, "Joe Smith"}}));
    // The transmitter sends at about -13.7 dBm0; scale to -35 dBm0 and add
    // white noise 15 dB below the signal.
    constexpr float kGain = 0.0861f; // -21.3 dB
    // Created once, outside the loop, so each trial continues the sequence and meets different
    // noise, while the seed keeps the whole run repeatable.
    awgn_state_t* noise = awgn_init_dbm0(nullptr, 1234, -50.0f);
    int ok = 0;
    for (int trial = 0; trial < 10; ++trial) {
        Samples s(clean.size());
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<int16_t>(clean[i] * kGain + awgn(noise));
        FskCallerIdReceiver rx(FskModem::Bell202);
        // A trial counts only if one message came out and its number is right; one failure in ten
        // is tolerated.
        ok += Feed(rx, s) == 1 && std::string(rx.message().number) == "6095551212";
    }
    awgn_free(noise);
    EXPECT_GE(ok, 9);
}

TEST(FskCallerIdReceiver, ResetDropsAMessageInProgress) {
    const Samples s =
        AdsiBurst(ADSI_STANDARD_CLASS, MdmfMessage(CLASS_MDMF_CALLERID, {{MCLASS_CALLER_NUMBER, "123"}}));
    FskCallerIdReceiver rx(FskModem::Bell202);
    const std::size_t half = s.size() - 400;
    Feed(rx, Samples(s.begin(), s.begin() + static_cast<long>(half)));
    rx.reset();
    EXPECT_EQ(Feed(rx, Samples(s.begin() + static_cast<long>(half), s.end())), 0);
    // After a reset the same receiver must still take a whole burst.
    EXPECT_EQ(Feed(rx, s), 1);
}

} // namespace
} // namespace lc::dsp
