// SPDX-License-Identifier: Apache-2.0
#include "window_place.h"

#include <algorithm>

namespace ivr::window {

// Shrinks before moving, so the clamp limits cannot cross: on a screen 1920 wide from 0, a
// 1000-wide frame at 1500 moves to 920.
QRect ClampToScreen(const QRect& frame, const QRect& screen) {
    const QSize size = frame.size().boundedTo(screen.size());
    const int left = std::clamp(frame.left(), screen.left(), screen.left() + screen.width() - size.width());
    const int top = std::clamp(frame.top(), screen.top(), screen.top() + screen.height() - size.height());
    return {left, top, size.width(), size.height()};
}

} // namespace ivr::window
