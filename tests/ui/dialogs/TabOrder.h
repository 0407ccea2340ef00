// SPDX-License-Identifier: GPL-3.0-or-later
// A window's Tab order as the keyboard walks it, and the controls it ought to visit: every
// enabled, visible control of the window that takes the focus by Tab (a widget whose focus goes
// to a proxy is the proxy's).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace testing_support {

inline bool TakesTabFocus(const QWidget& widget) {
    return widget.isVisible() && widget.isEnabled() &&
           (widget.focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget.focusProxy() == nullptr;
}

// The controls of window the Tab order should visit, in no particular order.
inline std::vector<QWidget*> TabControls(const QWidget& window) {
    std::vector<QWidget*> controls;
    for (QWidget* child : window.findChildren<QWidget*>()) {
        if (child->window() == &window && TakesTabFocus(*child)) {
            controls.push_back(child);
        }
    }
    return controls;
}

// The focus put on the first control of the window's focus chain that takes it by Tab, then
// moved on by Tab until it is back there: the controls in the order they had it. A walk that
// does not come back ends after one step more than the window has widgets.
inline std::vector<QWidget*> WalkTabOrder(QWidget& window) {
    QWidget* first = window.nextInFocusChain();
    while (first != &window && !TakesTabFocus(*first)) {
        first = first->nextInFocusChain();
    }
    if (first == &window) {
        return {};
    }
    first->setFocus(Qt::TabFocusReason);
    const auto limit = static_cast<std::size_t>(window.findChildren<QWidget*>().size()) + 1;
    std::vector<QWidget*> visited;
    while (visited.size() < limit) {
        QWidget* focused = window.focusWidget();
        visited.push_back(focused);
        QTest::keyClick(focused, Qt::Key_Tab);
        if (window.focusWidget() == first) {
            break;
        }
    }
    return visited;
}

inline QStringList NamesOf(const std::vector<QWidget*>& widgets) {
    QStringList names;
    for (const QWidget* widget : widgets) {
        names.append(widget->objectName().isEmpty()
                         ? QString::fromLatin1(widget->metaObject()->className())
                         : widget->objectName());
    }
    return names;
}

// What is wrong with the window's Tab order, empty when it visits every control once.
inline QString TabOrderFault(QWidget& window) {
    std::vector<QWidget*> visited = WalkTabOrder(window);
    const QString walked = NamesOf(visited).join(QStringLiteral(" → "));
    std::vector<QWidget*> expected = TabControls(window);
    std::sort(visited.begin(), visited.end());
    if (std::adjacent_find(visited.begin(), visited.end()) != visited.end()) {
        return QStringLiteral("a control visited twice: ") + walked;
    }
    std::sort(expected.begin(), expected.end());
    if (visited != expected) {
        std::vector<QWidget*> missed;
        std::set_difference(expected.begin(), expected.end(), visited.begin(), visited.end(),
                            std::back_inserter(missed));
        return QStringLiteral("walked ") + walked + QStringLiteral("; missed ") +
               NamesOf(missed).join(QStringLiteral(", "));
    }
    return {};
}

} // namespace testing_support
