// SPDX-License-Identifier: Apache-2.0
// tick_source.cpp: the card clock's eventfd on libre's loop.
#include "tick_source.h"

#include "media_packet.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace sipcard {

// Wraps a non-blocking eventfd watched by libre's loop, plus one reusable RTP buffer; close() can
// be repeated because fd_ returns to -1.
void TickSource::close() {
    packet_.reset();
    if (fd_ < 0)
        return;
    // The loop lets go of the descriptor before its number can be reused.
    fd_close(fd_);
    ::close(fd_);
    fd_ = -1;
}

int TickSource::open(fd_h* handler, void* arg) {
    packet_ = ReRef<mbuf>(mbuf_alloc(RTP_HEADER_SIZE + kMaxPayload));
    fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (!packet_ || fd_ < 0)
        return errno != 0 ? errno : ENOMEM;
    return fd_listen(fd_, FD_READ, handler, arg);
}

// One read empties the counter: three pending ticks give 3, and a call with none pending gives 0.
uint64_t TickSource::take() {
    uint64_t ticks = 0;
    return read(fd_, &ticks, sizeof ticks) == sizeof ticks ? ticks : 0;
}

} // namespace sipcard
