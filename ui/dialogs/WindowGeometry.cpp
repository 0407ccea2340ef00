// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/WindowGeometry.h"

#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace ui::dialogs {
namespace {

// One axis of a window: where its inside starts and how long it is, and the frame before and
// after it.
struct Span {
    int start;
    int length;
};

// The length along one axis: the wanted one where it fits beside the frame, else what the area
// leaves, but never below the minimum.
int fittedLength(int wanted, int minimum, int frameBefore, int frameAfter, int area) {
    if (wanted + frameBefore + frameAfter <= area) {
        return wanted;
    }
    return std::max(area - frameBefore - frameAfter, minimum);
}

// Where a span starts along one axis: a shortened span keeps its centre; then the span with its
// frame is moved onto the area, its start first where it cannot fit.
int fittedStart(Span wanted, int length, int frameBefore, int frameAfter, Span area) {
    int start = wanted.start + (wanted.length - length) / 2;
    const int areaEnd = area.start + area.length;
    if (start + length + frameAfter > areaEnd) {
        start = areaEnd - frameAfter - length;
    }
    if (start - frameBefore < area.start) {
        start = area.start + frameBefore;
    }
    return start;
}

QMargins marginsOf(const QWidget* window) {
    if (window == nullptr || window->windowHandle() == nullptr) {
        return {};
    }
    return window->windowHandle()->frameMargins();
}

} // namespace

QRect FittedWindowGeometry(const QRect& wanted, const QSize& minimum, const QMargins& frame,
                           const QRect& available) {
    if (!wanted.isValid() || !available.isValid()) {
        return wanted;
    }
    const int width = fittedLength(wanted.width(), minimum.width(), frame.left(), frame.right(),
                                   available.width());
    const int height = fittedLength(wanted.height(), minimum.height(), frame.top(), frame.bottom(),
                                    available.height());
    const int x = fittedStart({wanted.x(), wanted.width()}, width, frame.left(), frame.right(),
                              {available.x(), available.width()});
    const int y = fittedStart({wanted.y(), wanted.height()}, height, frame.top(), frame.bottom(),
                              {available.y(), available.height()});
    return {x, y, width, height};
}

QMargins ExpectedFrameMargins(const QWidget& window) {
    if (const QMargins own = marginsOf(&window); !own.isNull()) {
        return own;
    }
    if (window.windowFlags().testFlag(Qt::FramelessWindowHint)) {
        return {};
    }
    const QWidget* parent = window.parentWidget();
    if (const QMargins owner = marginsOf(parent != nullptr ? parent->window() : nullptr);
        !owner.isNull()) {
        return owner;
    }
    // Not drawn yet (the window system frames a window as it maps it): the style's title bar
    // and window borders.
    const QStyle* style = window.style();
    const int border = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &window);
    const int titleBar = style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    return {border, titleBar + border, border, border};
}

void FitWindowToScreen(QWidget& window) {
    const QScreen* screen = window.screen();
    if (screen == nullptr || !window.isWindow()) {
        return;
    }
    const QRect wanted = window.geometry();
    const QSize minimum = window.minimumSize().expandedTo(window.minimumSizeHint());
    const QRect fitted = FittedWindowGeometry(wanted, minimum, ExpectedFrameMargins(window),
                                              screen->availableGeometry());
    if (fitted != wanted) {
        window.setGeometry(fitted);
    }
}

void ScreenFittedDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        FitWindowToScreen(*this);
    }
}

} // namespace ui::dialogs
