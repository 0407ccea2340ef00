// SPDX-License-Identifier: GPL-3.0-or-later
// Keeping a window inside the part of its screen that windows may use (without panels and
// docks), at any scale factor: a window asks for the size it would like, and gets at most what
// the screen has room for, frame included, placed over its parent or the screen's middle.
#pragma once

#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

namespace ui {

// Room the window manager's frame (title bar and borders) takes around a window, which is not
// known before the window is shown; availableGeometry includes it.
inline constexpr QSize kFrameAllowance{16, 48};

// The largest client size that fits into available with the frame around it.
[[nodiscard]] QSize RoomFor(const QRect& available);

// The geometry of a client area of wanted size (cut to the room available has), centred on
// over (the parent's geometry, or available itself) and then moved into available, frame
// included. Pure: the tests feed it rectangles of any screen.
[[nodiscard]] QRect FittedGeometry(QSize wanted, const QRect& over, const QRect& available);

// The screen window opens on: its parent's, else the one under the mouse, else the primary.
[[nodiscard]] QScreen* ScreenOf(const QWidget& window);

// Sizes and places window by FittedGeometry on its screen, and caps its maximum size to the
// room there, so that a list inside it scrolls instead of growing the window past the screen.
void FitIntoScreen(QWidget& window, QSize wanted);

} // namespace ui
