// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/PaneSplitter.h"

#include <QKeyEvent>
#include <QPainter>

namespace ui {
namespace {

// Lets the divider of a vertical splitter be moved from the keyboard and moves the focus round its
// panes. BeginKeyboardSplit() on the splitter passes to the divider, which saves sizes and focus,
// takes the keyboard and handles keys until Enter, Escape or loss of focus ends the mode. The flag
// splitting_ decides whether keys and painting differ from a plain handle.
constexpr int kKeyboardStep = 10; // pixels per arrow key; 1 with Ctrl

} // namespace

PaneSplitterHandle::PaneSplitterHandle(Qt::Orientation orientation, PaneSplitter* parent)
    : QSplitterHandle(orientation, parent) {
    setObjectName(QStringLiteral("paneDivider"));
}

void PaneSplitterHandle::BeginKeyboardSplit() {
    // A second start would overwrite the saved sizes with half-moved ones and record the divider
    // itself as the widget to return to.
    if (splitting_) {
        return;
    }
    splitting_ = true;
    sizesBefore_ = splitter()->sizes();
    // Read before setFocus(), which makes the divider the window's focus widget.
    focusBefore_ = window()->focusWidget();
    setFocusPolicy(Qt::StrongFocus);
    setFocus(Qt::OtherFocusReason);
    update();
}

void PaneSplitterHandle::keyPressEvent(QKeyEvent* event) {
    if (!splitting_) {
        QSplitterHandle::keyPressEvent(event);
        return;
    }
    const int step = event->modifiers().testFlag(Qt::ControlModifier) ? 1 : kKeyboardStep;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
        moveBy(-step);
        return;
    case Qt::Key_Down:
    case Qt::Key_Right:
        moveBy(step);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        endKeyboardSplit(true);
        return;
    case Qt::Key_Escape:
        endKeyboardSplit(false);
        return;
    default:
        // Other keys are swallowed so that they do not travel on to the parent while the divider
        // is being moved. Tab is turned into a focus change before it gets here and ends the mode
        // through focusOutEvent().
        event->accept();
        return;
    }
}

// Leaving by focus change keeps the sizes and does not touch focusBefore_, since the focus already
// has a new owner.
void PaneSplitterHandle::focusOutEvent(QFocusEvent* event) {
    QSplitterHandle::focusOutEvent(event);
    if (splitting_) {
        splitting_ = false;
        setFocusPolicy(Qt::NoFocus);
        update();
    }
}

void PaneSplitterHandle::paintEvent(QPaintEvent* event) {
    QSplitterHandle::paintEvent(event);
    if (!splitting_) {
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Highlight));
}

void PaneSplitterHandle::moveBy(int delta) {
    const QList<int> sizes = splitter()->sizes();
    if (sizes.isEmpty()) {
        return;
    }
    // The divider's top edge lies where the first pane ends.
    moveSplitter(sizes.first() + delta);
}

void PaneSplitterHandle::endKeyboardSplit(bool keep) {
    if (!keep) {
        splitter()->setSizes(sizesBefore_);
    }
    splitting_ = false;
    setFocusPolicy(Qt::NoFocus);
    update();
    // The QPointer turns null if the remembered widget was destroyed meanwhile; the first pane
    // then takes the focus.
    if (focusBefore_ != nullptr) {
        focusBefore_->setFocus(Qt::OtherFocusReason);
    } else if (QWidget* first = splitter()->widget(0)) {
        first->setFocus(Qt::OtherFocusReason);
    }
}

PaneSplitter::PaneSplitter(QWidget* parent) : QSplitter(Qt::Vertical, parent) {
    setObjectName(QStringLiteral("paneSplitter"));
    setChildrenCollapsible(false);
}

void PaneSplitter::BeginKeyboardSplit() {
    if (PaneSplitterHandle* handle = divider()) {
        handle->BeginKeyboardSplit();
    }
}

PaneSplitterHandle* PaneSplitter::divider() const {
    // Handle 0 stands before the first pane and is never shown.
    return count() < 2 ? nullptr : static_cast<PaneSplitterHandle*>(handle(1));
}

void PaneSplitter::FocusNextPane() { focusPaneAfter(1); }

void PaneSplitter::FocusPreviousPane() { focusPaneAfter(-1); }

QSplitterHandle* PaneSplitter::createHandle() {
    return new PaneSplitterHandle(orientation(), this);
}

void PaneSplitter::focusPaneAfter(int step) {
    const int panes = count();
    if (panes == 0) {
        return;
    }
    int current = -1;
    const QWidget* focused = window()->focusWidget();
    for (int index = 0; index < panes; ++index) {
        QWidget* pane = widget(index);
        // The focus often sits on a child inside a pane, so a pane counts as current when it
        // contains the focused widget too.
        if (focused != nullptr && (pane == focused || pane->isAncestorOf(focused))) {
            current = index;
        }
    }
    // Adding panes keeps the left side from going negative: with two panes, stepping back from
    // pane 0 gives (0 - 1 + 2) % 2 = 1. Without a current pane both directions go to pane 0.
    const int next = current < 0 ? 0 : (current + step + panes) % panes;
    widget(next)->setFocus(Qt::OtherFocusReason);
}

} // namespace ui
