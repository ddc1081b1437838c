// SPDX-License-Identifier: Apache-2.0
// Off-hook JCLIP decoder against bursts made by the reference ADSI transmitter.
#include "jclip_receiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spandsp_signals.h"

namespace lc::dsp {
namespace {

// The message is built first, with -1 opening it and the returned length carried into the number
// field. The transmitter state can then be freed, because appendAdsiBurst gets only the standard
// and the bytes. Silence of 50 ms goes before the burst and 100 ms after it.
std::vector<int16_t> JclipBurst(const std::string& number) {
    adsi_tx_state_t* tx = adsi_tx_init(nullptr, ADSI_STANDARD_JCLIP);
    uint8_t msg[256];
    int len = adsi_add_field(tx, msg, -1, JCLIP_MDMF_CALLERID, nullptr, 0);
    len = adsi_add_field(tx, msg, len, JCLIP_CALLER_NUMBER, reinterpret_cast<const uint8_t*>(number.data()),
                         static_cast<int>(number.size()));
    adsi_tx_free(tx);
    std::vector<int16_t> out(400, 0);
    lc::test::appendAdsiBurst(out, ADSI_STANDARD_JCLIP, msg, len);
    out.insert(out.end(), 800, 0);
    return out;
}

int Feed(JclipReceiver& rx, const std::vector<int16_t>& s) {
    return lc::test::feedCounting(rx, s);
}

TEST(JclipReceiver, DecodesTheCallingNumber) {
    JclipReceiver rx;
    // Before any message the number is an empty string, not a null pointer.
    EXPECT_STREQ(rx.number(), "");
    EXPECT_EQ(Feed(rx, JclipBurst("0312345678")), 1);
    EXPECT_STREQ(rx.number(), "0312345678");
}

TEST(JclipReceiver, ResetClearsTheNumberAndReceivesAgain) {
    JclipReceiver rx;
    EXPECT_EQ(Feed(rx, JclipBurst("0312345678")), 1);
    rx.reset();
    EXPECT_STREQ(rx.number(), "");
    // A different number of another length, so a leftover of the first cannot pass for the second.
    EXPECT_EQ(Feed(rx, JclipBurst("09011112222")), 1);
    EXPECT_STREQ(rx.number(), "09011112222");
}

TEST(JclipReceiver, SilenceGivesNothing) {
    JclipReceiver rx;
    // One second of zero samples.
    EXPECT_EQ(Feed(rx, std::vector<int16_t>(8000, 0)), 0);
    EXPECT_STREQ(rx.number(), "");
}

} // namespace
} // namespace lc::dsp
