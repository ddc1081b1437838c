// SPDX-License-Identifier: Apache-2.0
// Caller-ID signal: exact message bytes, and the signal decoded by the
// reference library's ADSI receiver (Bellcore standard) and by our receiver.
#include "callerid_signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>

#include "fsk_callerid_receiver.h"

extern "C" {
#include <spandsp.h>
}

namespace lc::dsp {
namespace {

// Checks caller-ID and message-waiting messages at two levels: the bytes of the message, and the
// FSK samples made from it. For the samples, DecodeWithReference() runs them through spandsp,
// which calls OnMessage() for a received message; that splits it into fields and stores them in a
// Decoded. Other tests rebuild the waveform from the message bits, or feed the samples to
// FskCallerIdReceiver. ByteSum() is shared by the byte tests to check the checksum without writing
// its value down.
struct Decoded {
    int messages = 0;
    std::string time, number, name;
    bool numberAbsent = false, nameAbsent = false;
    // Starts at -1 because 0x00 is a real value, meaning off; a message without the field stays
    // distinguishable.
    int indicator = -1; // message waiting: the visual indicator's byte
};

// Runs inside adsi_rx(), with user pointing at the Decoded that DecodeWithReference() owns.
void OnMessage(void* user, const uint8_t* msg, int len) {
    auto* out = static_cast<Decoded*>(user);
    ++out->messages;
    uint8_t type = 0;
    const uint8_t* body = nullptr;
    int fieldLen = 0;
    int pos = -1;
    // A second receiver state without a callback, used just to tell adsi_next_field() which
    // standard's field layout to walk.
    adsi_rx_state_t* rx = adsi_rx_init(nullptr, ADSI_STANDARD_CLASS, nullptr, nullptr);
    // The walk starts at -1, and each call returns the position to pass to the next; zero or less
    // ends it.
    while ((pos = adsi_next_field(rx, msg, len, pos, &type, &body, &fieldLen)) > 0) {
        // The first step yields the message type, which has no body.
        if (!body)
            continue;
        // The body is not a terminated string, so its length has to come from fieldLen.
        const std::string text(reinterpret_cast<const char*>(body), static_cast<std::size_t>(fieldLen));
        if (type == MCLASS_DATETIME)
            out->time = text;
        if (type == MCLASS_CALLER_NUMBER)
            out->number = text;
        if (type == MCLASS_CALLER_NAME)
            out->name = text;
        // The absence field carries a one-letter reason. Any letter other than O leaves the flag
        // false and fails the test that expects it.
        if (type == MCLASS_ABSENCE1)
            out->numberAbsent = text == "O";
        if (type == MCLASS_ABSENCE2)
            out->nameAbsent = text == "O";
        if (type == MCLASS_VISUAL_INDICATOR && fieldLen == 1)
            out->indicator = body[0];
    }
    adsi_rx_free(rx);
}

Decoded DecodeWithReference(const std::vector<int16_t>& signal) {
    Decoded out;
    adsi_rx_state_t* rx = adsi_rx_init(nullptr, ADSI_STANDARD_CLASS, &OnMessage, &out);
    // Blocks of 80 samples are 10 ms at 8000 Hz; the last one may be shorter.
    for (std::size_t i = 0; i < signal.size(); i += 80) {
        const auto n = static_cast<int>(std::min<std::size_t>(80, signal.size() - i));
        adsi_rx(rx, signal.data() + i, n);
    }
    adsi_rx_free(rx);
    return out;
}

// The 0u start value makes the sum an unsigned int, so it is reduced modulo 256 once, by the mask.
unsigned ByteSum(const std::vector<uint8_t>& msg) {
    return std::accumulate(msg.begin(), msg.end(), 0u) & 0xFF;
}

TEST(CallerIdSignal, MessageBytes) {
    const std::vector<uint8_t> msg = BuildCallerIdMessage("5551234", "ALICE", "12251530");
    // The length 26 counts the three fields with their type and length bytes: 10 + 9 + 7. The
    // checksum is left out here, hence the size + 1 below. These 28 bytes add up to 1298, which is
    // 18 modulo 256, so the last byte must be 238.
    const std::vector<uint8_t> expected = {0x80, 26,   0x01, 8,   '1', '2', '2', '5', '1', '5',
                                           '3',  '0',  0x02, 7,   '5', '5', '5', '1', '2', '3',
                                           '4',  0x07, 5,    'A', 'L', 'I', 'C', 'E'};
    ASSERT_EQ(msg.size(), expected.size() + 1);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), msg.begin()));
    EXPECT_EQ(ByteSum(msg), 0u);
}

TEST(CallerIdSignal, EmptyNumberAndNameSendAbsenceParameters) {
    const std::vector<uint8_t> msg = BuildCallerIdMessage("", "", "01010000");
    // An empty number or name is replaced by a one-byte absence field, not sent with length zero:
    // 10 + 3 + 3 gives 16.
    const std::vector<uint8_t> expected = {0x80, 16,  0x01, 8,    '0', '1', '0',  '1', '0',
                                           '0',  '0', '0',  0x04, 1,   'O', 0x08, 1,   'O'};
    ASSERT_EQ(msg.size(), expected.size() + 1);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), msg.begin()));
    EXPECT_EQ(ByteSum(msg), 0u);
}

TEST(CallerIdSignal, ChecksumMakesTheByteSumZero) {
    std::string number, name;
    // Number and name grow together from 1 to 63 bytes. The name's bytes run from 0x80 to 0xBE,
    // which are negative where char is signed, so a wrong conversion would show in the sum.
    for (int i = 0; i < 63; ++i) {
        number += static_cast<char>('0' + i % 10);
        name += static_cast<char>(0x80 + i); // bytes above 127 too
        EXPECT_EQ(ByteSum(BuildCallerIdMessage(number, name, "12312359")), 0u) << i;
    }
}

TEST(CallerIdSignal, LongFieldsAreCutSoTheLengthFits) {
    const std::string longText(300, '7');
    const std::vector<uint8_t> msg = BuildCallerIdMessage(longText, longText, longText);
    // Three fields cost 2 header bytes each, hence the 6. The length is a single byte, so this
    // also fails if kCallerIdFieldMax goes above 83, where 6 + 3 * 84 = 258 would no longer fit.
    EXPECT_EQ(msg[1], 6 + 3 * kCallerIdFieldMax);
    EXPECT_EQ(msg.size(), 2 + msg[1] + 1u);
    EXPECT_EQ(ByteSum(msg), 0u);
}

TEST(CallerIdSignal, LayoutAndLength) {
    const std::vector<uint8_t> msg = BuildCallerIdMessage("5551234", "ALICE", "12251530");
    const std::vector<int16_t> signal = BuildCallerIdSignal("5551234", "ALICE", "12251530");
    // 300 alternating bits, 180 marks, then 10 bits per byte with start and stop bit. The 29-byte
    // message gives 770 bits.
    const long bits = 300 + 180 + 10 * static_cast<long>(msg.size());
    // Rounds up, since a bit lasts 6 2/3 samples: 770 bits are 5133.3 samples, so 5134.
    const long fskSamples = (bits * 8000 + 1199) / 1200;
    ASSERT_EQ(static_cast<long>(signal.size()), fskSamples + 161);
    for (long k = fskSamples; k < static_cast<long>(signal.size()); ++k)
        ASSERT_EQ(signal[k], 0);
    // First bit is a space (2200 Hz) at phase 0; amplitude is half scale, truncated.
    EXPECT_EQ(signal[0], 0);
    // At 2200 Hz one sample is 0.275 of a turn, or 99 degrees: 0.98769 * 16383.5 truncates to
    // 16181.
    EXPECT_EQ(signal[1], static_cast<int16_t>(std::sin(2.0 * M_PI * 2200.0 / 8000.0) * 0.5 * 32767.0));
    const auto [lo, hi] = std::minmax_element(signal.begin(), signal.end());
    // Half of 32767 is 16383.5, and truncation toward zero keeps both peaks within 16383.
    EXPECT_GE(*lo, -16383);
    EXPECT_LE(*hi, 16383);
}

TEST(CallerIdSignal, PhaseIsContinuousAcrossBitEdges) {
    // Rebuild the signal by accumulating the phase bit by bit (each bit adds
    // 2 pi f / 1200) and compare sample by sample, allowing one step of
    // truncation difference.
    const std::vector<uint8_t> msg = BuildCallerIdMessage("5551234", "ALICE", "12251530");
    const std::vector<int16_t> signal = BuildCallerIdSignal("5551234", "ALICE", "12251530");
    std::vector<bool> bits;
    // 150 pairs of space and mark make the 300 alternating bits.
    for (int i = 0; i < 150; ++i) {
        bits.push_back(false);
        bits.push_back(true);
    }
    bits.insert(bits.end(), 180, true);
    for (uint8_t b : msg) {
        bits.push_back(false);
        // Data bits go out lowest first, between a 0 start bit and a 1 stop bit.
        for (int i = 0; i < 8; ++i)
            bits.push_back((b >> i) & 1);
        bits.push_back(true);
    }
    double phase = 0.0;
    long k = 0;
    for (std::size_t n = 0; n < bits.size(); ++n) {
        const double f = bits[n] ? 1200.0 : 2200.0;
        // k runs on across bits, and the integer comparison avoids drift: bit 0 takes samples 0 to
        // 6, bit 1 takes 7 to 13, bit 2 takes 14 to 19, so three bits share 20 samples.
        for (; k * 1200 < static_cast<long>(n + 1) * 8000; ++k) {
            // Time since the exact start of the bit, which mostly falls between two samples.
            const double t = k / 8000.0 - static_cast<double>(n) / 1200.0;
            const int expected = static_cast<int16_t>(std::sin(phase + 2.0 * M_PI * f * t) * 0.5 * 32767.0);
            ASSERT_NEAR(signal[k], expected, 1) << "sample " << k << " bit " << n;
        }
        // Advances by the whole bit, not by its samples. A mark is exactly one turn and leaves the
        // phase as it was; a space is 1.833 turns and moves it on by 0.833.
        phase = std::fmod(phase + 2.0 * M_PI * f / 1200.0, 2.0 * M_PI);
    }
}

TEST(CallerIdSignal, ReferenceReceiverGetsNumberNameAndTime) {
    const Decoded d = DecodeWithReference(BuildCallerIdSignal("5551234", "ALICE SMITH", "12251530"));
    EXPECT_EQ(d.messages, 1);
    EXPECT_EQ(d.time, "12251530");
    EXPECT_EQ(d.number, "5551234");
    EXPECT_EQ(d.name, "ALICE SMITH");
}

TEST(CallerIdSignal, ReferenceReceiverGetsTheAbsenceParameters) {
    const Decoded d = DecodeWithReference(BuildCallerIdSignal("", "", "07040900"));
    EXPECT_EQ(d.messages, 1);
    EXPECT_EQ(d.time, "07040900");
    EXPECT_TRUE(d.numberAbsent);
    EXPECT_TRUE(d.nameAbsent);
}

// The message-waiting indication: the reference receiver's MDMF walk finds the
// visual indicator with its on or off value.
TEST(MessageWaitingSignal, BytesAndTheReferenceReceiverAgree) {
    for (const bool waiting : {true, false}) {
        const std::vector<uint8_t> msg = BuildMessageWaitingMessage(waiting);
        const uint8_t value = waiting ? 0xFF : 0x00;
        // The checksum is copied from the message itself, so this line fixes the other five bytes
        // and the size; the byte sum below is what verifies the checksum.
        EXPECT_EQ(msg, (std::vector<uint8_t>{0x82, 3, 0x0B, 1, value, msg.back()}));
        EXPECT_EQ(ByteSum(msg), 0u);

        const Decoded d = DecodeWithReference(BuildMessageWaitingSignal(waiting));
        EXPECT_EQ(d.messages, 1);
        // Off is 0x00, which differs from the unset -1, so a lost field cannot pass as off.
        EXPECT_EQ(d.indicator, value);
    }
}

TEST(CallerIdSignal, OurReceiverDecodesIt) {
    const std::vector<int16_t> signal = BuildCallerIdSignal("0123456789", "BOB", "02291200");
    FskCallerIdReceiver rx(FskModem::Bell202);
    int completed = 0;
    for (std::size_t i = 0; i < signal.size(); i += 80) {
        const std::size_t n = std::min<std::size_t>(80, signal.size() - i);
        // Adding up the results over all blocks catches a message reported twice as well as one
        // not reported.
        completed += rx.process(std::span<const int16_t>(signal.data() + i, n));
    }
    EXPECT_EQ(completed, 1);
    EXPECT_STREQ(rx.message().number, "0123456789");
    EXPECT_STREQ(rx.message().name, "BOB");
}

} // namespace
} // namespace lc::dsp
