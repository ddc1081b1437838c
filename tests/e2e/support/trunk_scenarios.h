// SPDX-License-Identifier: Apache-2.0
// sipp scenarios in which sipp is the SIP trunk that linecard-sip registers
// at and calls out through (sipp answers; linecard-sip sends the requests).
#pragma once

#include <string>

namespace e2e {

// The trunk's digest account in the scenarios.
inline constexpr const char* kTrunkAuthUser = "authuser";
inline constexpr const char* kTrunkPassword = "s3cret-pw";

// A registrar: REGISTER → 401 with a digest challenge; the REGISTER with
// credentials → 200 granting `expiresS` for the contact `contact`
// ("sip:USER@ADDR:PORT"), then the refresh must come within `expiresS` and
// gets 200 again; then the binding's removal (Expires 0) gets 200. Wrong
// credentials get 403 and end the call.
std::string RegistrarScenario(const std::string& contact, int expiresS);

// A registrar that takes the REGISTER at once, for 600 s.
std::string PlainRegistrarScenario(const std::string& contact);

// The trunk taking a call out: INVITE → 401 challenge (407 for 486: sipp
// verifies credentials in Authorization only, so there user and realm); the INVITE with
// credentials gets `code`. 180: then the CANCEL ends it (487). 183: early
// media (SDP, [speech] streamed), after the hold 200, then the BYE. 200:
// answered with [speech] until the BYE. Other codes: the final answer, ACK.
std::string TrunkCallScenario(int code);

// The trunk taking a call out that is then transferred: as the 200 case of
// TrunkCallScenario, then a REFER whose Refer-To must be `target` gets 202,
// and the BYE that follows 200.
std::string TrunkReferScenario(const std::string& target);

// The trunk delivering a call for `called` to the registered contact
// (sip:CONTACTUSER@linecard-sip, To: the called number): INVITE, 180, then
// after the hold CANCEL, 200 and 487, ACK.
std::string TrunkInviteScenario(const std::string& contactUser, const std::string& called);

} // namespace e2e
