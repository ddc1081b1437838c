// SPDX-License-Identifier: Apache-2.0
// The operator window's place on the screen: kept in the program profile and
// brought back inside the screen it opens on (a profile from a larger screen,
// or a window scaled up beyond the screen, never opens off it).
#pragma once

#include <QRect>
#include <QSize>

namespace ivr::window {

// `frame` moved and, where needed, shrunk so that it lies inside `screen`.
QRect ClampToScreen(const QRect& frame, const QRect& screen);

} // namespace ivr::window
