// Off-hook JCLIP decoder against bursts made by the reference ADSI transmitter.
#include "jclip_receiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <spandsp.h>
}

namespace lc::dsp {
namespace {

std::vector<int16_t> JclipBurst(const std::string &number) {
    adsi_tx_state_t *tx = adsi_tx_init(nullptr, ADSI_STANDARD_JCLIP);
    uint8_t msg[256];
    int len = adsi_add_field(tx, msg, -1, JCLIP_MDMF_CALLERID, nullptr, 0);
    len = adsi_add_field(tx, msg, len, JCLIP_CALLER_NUMBER, reinterpret_cast<const uint8_t *>(number.data()),
                         static_cast<int>(number.size()));
    adsi_tx_put_message(tx, msg, len);
    std::vector<int16_t> out(400, 0);
    int16_t buf[160];
    int n;
    while ((n = adsi_tx(tx, buf, 160)) == 160)
        out.insert(out.end(), buf, buf + n);
    out.insert(out.end(), buf, buf + n);
    out.insert(out.end(), 800, 0);
    adsi_tx_free(tx);
    return out;
}

int Feed(JclipReceiver &rx, const std::vector<int16_t> &s) {
    int completed = 0;
    for (std::size_t i = 0; i < s.size(); i += 80) {
        completed +=
            rx.process(std::span<const int16_t>(s.data() + i, std::min<std::size_t>(80, s.size() - i)));
    }
    return completed;
}

TEST(JclipReceiver, DecodesTheCallingNumber) {
    JclipReceiver rx;
    EXPECT_STREQ(rx.number(), "");
    EXPECT_EQ(Feed(rx, JclipBurst("0312345678")), 1);
    EXPECT_STREQ(rx.number(), "0312345678");
}

TEST(JclipReceiver, ResetClearsTheNumberAndReceivesAgain) {
    JclipReceiver rx;
    EXPECT_EQ(Feed(rx, JclipBurst("0312345678")), 1);
    rx.reset();
    EXPECT_STREQ(rx.number(), "");
    EXPECT_EQ(Feed(rx, JclipBurst("09011112222")), 1);
    EXPECT_STREQ(rx.number(), "09011112222");
}

TEST(JclipReceiver, SilenceGivesNothing) {
    JclipReceiver rx;
    EXPECT_EQ(Feed(rx, std::vector<int16_t>(8000, 0)), 0);
    EXPECT_STREQ(rx.number(), "");
}

} // namespace
} // namespace lc::dsp
