// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/StatusLine.h"

#include "platform/QtText.h"
#include "ui/LockIndicators.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QTimer>
#include <iterator>
#include <optional>
#include <string_view>

namespace ui {
namespace {

using platform::toQString;

// Fills the window's status bar with an idle text and the lock-key labels, and switches the labels
// on or off from the state ReadLockStates returns. The constructor builds the labels first,
// refreshes them once, and starts a repeating timer only if the state can be read. Stop ends the
// polling.
constexpr std::u16string_view kIdleText = u"レディ";
constexpr int kLockPollMs = 250;

struct LockIndicator {
    std::u16string_view text;
    std::u16string_view objectName;
    bool LockStates::*state;
};
// The order here is also the order of lockLabels_: refreshLockIndicators pairs the two by index.
constexpr LockIndicator kLockIndicators[] = {
    {u"CAP", u"capsLockIndicator", &LockStates::capsLock},
    {u"NUM", u"numLockIndicator", &LockStates::numLock},
    {u"SCRL", u"scrollLockIndicator", &LockStates::scrollLock},
};

} // namespace

StatusLine::StatusLine(QMainWindow& window, QAction& shownItem) {
    QStatusBar* bar = window.statusBar();
    bar->setObjectName(QStringLiteral("statusBar"));
    // A normal widget: the status bar hides it while a prompt is shown and shows it again
    // when the prompt goes, which is when the window is idle.
    auto* idle = new QLabel(toQString(kIdleText), bar);
    idle->setObjectName(QStringLiteral("idleMessage"));
    bar->addWidget(idle, 1);
    for (const LockIndicator& indicator : kLockIndicators) {
        auto* label = new QLabel(toQString(indicator.text), bar);
        label->setObjectName(toQString(indicator.objectName));
        label->setAlignment(Qt::AlignCenter);
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("SCRL")) + 12);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setEnabled(false);
        bar->addPermanentWidget(label);
        lockLabels_.push_back(label);
    }
    shownItem.setChecked(true);
    // triggered comes from a user's choice and not from setChecked, so the line above does not
    // call setVisible.
    QObject::connect(&shownItem, &QAction::triggered, bar, &QStatusBar::setVisible);

    // The lock keys are followed only where the kernel shows keyboard LEDs.
    refreshLockIndicators();
    if (ReadLockStates(QString::fromUtf16(kKeyboardLedsFolder))) {
        lockTimer_ = new QTimer(&window);
        lockTimer_->setObjectName(QStringLiteral("lockIndicatorTimer"));
        // The timer belongs to the window while the lambda holds this, so the StatusLine has to
        // live until the timer is stopped or destroyed.
        QObject::connect(lockTimer_, &QTimer::timeout, lockTimer_,
                         [this] { refreshLockIndicators(); });
        lockTimer_->start(kLockPollMs);
    }
}

void StatusLine::Stop() {
    // Null where the lock states could not be read at construction.
    if (lockTimer_ != nullptr) {
        lockTimer_->stop();
    }
}

void StatusLine::refreshLockIndicators() {
    const std::optional<LockStates> states =
        ReadLockStates(QString::fromUtf16(kKeyboardLedsFolder));
    for (std::size_t i = 0; i < std::size(kLockIndicators); ++i) {
        // Without a reading every label goes grey, also when a later poll fails after earlier ones
        // succeeded.
        lockLabels_[i]->setEnabled(states && (*states).*kLockIndicators[i].state);
    }
}

} // namespace ui
