// SPDX-License-Identifier: Apache-2.0
// line_events.h: what a SIP line tells the SIP side when the engine acts on
// its port. Calls come with the card rack's lock held, from the audio pump or
// the card server's thread: an implementation only posts them to the SIP
// thread and never waits.
#ifndef SIP_LINE_EVENTS_H
#define SIP_LINE_EVENTS_H

#include <cstddef>
#include <cstdint>

namespace sipcard {

class LineEvents {
  public:
    virtual void answered(size_t line, uint32_t call) = 0;  // the port went off-hook on the ringing line
    virtual void hung_up(size_t line, uint32_t call) = 0;   // on-hook longer than a flash
    virtual void no_answer(size_t line, uint32_t call) = 0; // the ringing ended unanswered
    virtual void flashed(size_t line, uint32_t call) = 0;   // an on-hook shorter than the flash window
    virtual void send_key(size_t line, uint32_t call, char key) = 0; // the card dials while connected
    virtual void dialled(size_t line) = 0; // the engine dialled a number on the seized line (take_dialled)
    virtual void transfer(size_t line, uint32_t call) = 0; // a number after a flash (take_transfer)

  protected:
    ~LineEvents() = default;
};

} // namespace sipcard

#endif
