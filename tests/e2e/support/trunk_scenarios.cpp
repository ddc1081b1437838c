// SPDX-License-Identifier: Apache-2.0
// The scenarios in which sipp plays the SIP trunk.
#include "trunk_scenarios.h"

namespace e2e {

namespace {

// An answer to the last request received, with extra header lines.
std::string Answer(const std::string& status, const std::string& headers = "") {
    return "  <send>\n    <![CDATA[\n"
           "      SIP/2.0 " +
           status +
           "\n"
           "      [last_Via:]\n      [last_From:]\n      [last_To:];tag=[pid]trunk[call_number]\n"
           "      [last_Call-ID:]\n      [last_CSeq:]\n" +
           headers + "      Content-Length: 0\n\n    ]]>\n  </send>\n";
}

std::string Challenge(const std::string& code, const std::string& header) {
    return Answer(code, "      " + header +
                            ": Digest realm=\"trunk.test\", nonce=\"[pid]n[call_number]\", "
                            "algorithm=MD5\n");
}

std::string VerifyAuth(const std::string& what) {
    return std::string("  <recv request=\"") + what + "\">\n" +
           "    <action><verifyauth assign_to=\"good\" username=\"" + kTrunkAuthUser + "\" password=\"" +
           kTrunkPassword + "\"/></action>\n  </recv>\n";
}

std::string Scenario(const std::string& name, const std::string& steps) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"" + name + "\">\n" + steps +
           "</scenario>\n";
}

} // namespace

std::string RegistrarScenario(const std::string& contact, int expiresS) {
    const std::string granted =
        Answer("200 OK", "      Contact: <" + contact + ">;expires=" + std::to_string(expiresS) + "\n");
    return Scenario("registrar",
                    "  <recv request=\"REGISTER\"/>\n" + Challenge("401 Unauthorized", "WWW-Authenticate") +
                        VerifyAuth("REGISTER") + "  <nop test=\"good\" next=\"granted\"/>\n" +
                        Answer("403 Forbidden") +
                        "  <nop next=\"end\"/>\n"
                        "  <label id=\"granted\"/>\n" +
                        granted + "  <recv request=\"REGISTER\" timeout=\"" +
                        std::to_string(expiresS * 1000) + "\"/>\n" + granted +
                        "  <recv request=\"REGISTER\" timeout=\"20000\">\n"
                        "    <action><ereg regexp=\"expires=0\" search_in=\"hdr\" header=\"Contact:\" "
                        "check_it=\"true\" assign_to=\"removed\"/></action>\n"
                        "  </recv>\n  <Reference variables=\"removed\"/>\n" +
                        Answer("200 OK") + "  <label id=\"end\"/>\n");
}

} // namespace e2e
