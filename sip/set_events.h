// SPDX-License-Identifier: Apache-2.0
// set_events.h: what a telephone set tells the SIP side when the engine acts
// on its FXS port. Calls come with the card rack's lock held, from the audio
// pump or the card server's thread: an implementation only posts them to the
// SIP thread and never waits.
#ifndef SIP_SET_EVENTS_H
#define SIP_SET_EVENTS_H

#include <cstddef>
#include <cstdint>

namespace sipcard {

class SetEvents {
  public:
    // The engine rings the set; its caller ID (if it sent one) is known.
    virtual void set_rung(size_t set) = 0;
    // The ringing ended without an answer.
    virtual void set_ring_ended(size_t set) = 0;
    // The engine cut the loop of the lifted set (line feed open): its call ends.
    virtual void set_released(size_t set, uint32_t call) = 0;
    // The engine's message-waiting indication reached the set.
    virtual void set_message_waiting(size_t set, bool waiting) = 0;

  protected:
    ~SetEvents() = default;
};

} // namespace sipcard

#endif
