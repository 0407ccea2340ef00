// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/BusyInputFilter.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QToolButton>
#include <QWidget>

namespace ui {
namespace {

bool isUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::DragEnter:
    case QEvent::Drop:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

} // namespace

void BusyInputFilter::TakeStopAndCloseOnly(QWidget* window, QAction* stop) {
    static bool inside = false;
    if (inside) {
        return;
    }
    inside = true;
    BusyInputFilter filter(window, stop);
    QCoreApplication::instance()->installEventFilter(&filter);
    QCoreApplication::processEvents(QEventLoop::X11ExcludeTimers);
    QCoreApplication::instance()->removeEventFilter(&filter);
    inside = false;
}

// The stop action's own tool button (or a part of it); not the toolbar it sits in, whose other
// buttons start other work.
bool BusyInputFilter::isStopButton(QObject* object) const {
    if (stop_ == nullptr || !stop_->isEnabled()) {
        return false;
    }
    for (QObject* at = object; at != nullptr; at = at->parent()) {
        if (const auto* button = qobject_cast<QToolButton*>(at)) {
            return button->defaultAction() == stop_;
        }
    }
    return false;
}

bool BusyInputFilter::eventFilter(QObject* watched, QEvent* event) {
    // A socket held back now is still readable afterwards and is heard of then.
    if (event->type() == QEvent::SockAct) {
        return watched->objectName() != QLatin1String(kStopSignalsName);
    }
    if (!isUserInput(event->type())) {
        return false;
    }
    if (event->type() == QEvent::Close) {
        return watched != window_; // the window's close stops the task first
    }
    return !isStopButton(watched);
}

} // namespace ui
