// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ScreenFit.h"

#include "ui/dialogs/WindowGeometry.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace ui {

// Gives a window a size and place at which it and an estimated frame fit the usable part of one
// screen. FitIntoScreen picks the screen, then passes its available area to RoomFor for the size
// cap and to FittedGeometry for the rectangle. A side that leaves no room comes out as 1, not as
// zero or less.
QSize RoomFor(const QRect& available) {
    return QSize(std::max(1, available.width() - kFrameAllowance.width()),
                 std::max(1, available.height() - kFrameAllowance.height()));
}

// Centred on over, then fitted as every window is (dialogs/WindowGeometry.h), with the frame
// allowance as its frame: borders of half the width allowance on three sides, the rest above.
QRect FittedGeometry(QSize wanted, const QRect& over, const QRect& available) {
    const int side = kFrameAllowance.width() / 2;
    // With an allowance of 16 by 48, side is 8 and the margins are 8 left, right and below and 40
    // above.
    const QMargins frame(side, kFrameAllowance.height() - side, side, side);
    QRect centred(QPoint(), wanted.expandedTo(QSize(1, 1)));
    centred.moveCenter(over.isValid() ? over.center() : available.center());
    return dialogs::FittedWindowGeometry(centred, QSize(1, 1), frame, available);
}

QScreen* ScreenOf(const QWidget& window) {
    if (const QWidget* parent = window.parentWidget(); parent != nullptr) {
        return parent->window()->screen();
    }
    if (QScreen* underMouse = QGuiApplication::screenAt(QCursor::pos()); underMouse != nullptr) {
        return underMouse;
    }
    return QGuiApplication::primaryScreen();
}

void FitIntoScreen(QWidget& window, QSize wanted) {
    const QScreen* screen = ScreenOf(window);
    if (screen == nullptr) {
        window.resize(wanted);
        return;
    }
    const QRect available = screen->availableGeometry();
    const QWidget* parent = window.parentWidget();
    // A hidden parent counts as none: the null rectangle is not valid, so FittedGeometry centres
    // on the available area.
    const QRect over = parent != nullptr && parent->window()->isVisible()
                           ? parent->window()->frameGeometry()
                           : QRect();
    window.setMaximumSize(RoomFor(available));
    window.setGeometry(FittedGeometry(wanted, over, available));
}

} // namespace ui
