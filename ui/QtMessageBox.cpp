// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/QtMessageBox.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace ui {

namespace {

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;
using platform::MessageRequest;

QMessageBox::Icon iconOf(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons buttonsOf(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case MessageButtons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MessageButtons::Ok:
        break;
    }
    return QMessageBox::Ok;
}

QMessageBox::StandardButton buttonOf(MessageAnswer answer) {
    switch (answer) {
    case MessageAnswer::Cancel:
        return QMessageBox::Cancel;
    case MessageAnswer::Yes:
        return QMessageBox::Yes;
    case MessageAnswer::No:
        return QMessageBox::No;
    case MessageAnswer::Ok:
        break;
    }
    return QMessageBox::Ok;
}

// What a box answers when it is closed without one of its buttons: never Yes or Ok to a
// question.
MessageAnswer dismissedAnswer(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::OkCancel:
    case MessageButtons::YesNoCancel:
        return MessageAnswer::Cancel;
    case MessageButtons::YesNo:
        return MessageAnswer::No;
    case MessageButtons::Ok:
        break;
    }
    return MessageAnswer::Ok;
}

MessageAnswer showInThisThread(const MessageRequest& request) {
    const std::unique_ptr<QMessageBox> dialog = QtMessageBox::CreateDialog(request);
    return QtMessageBox::AnswerOf(dialog->exec(), request);
}

} // namespace

QtMessageBox::QtMessageBox() : previous_(platform::setProcessMessageBox(this)) {}

QtMessageBox::~QtMessageBox() { platform::setProcessMessageBox(previous_); }

namespace {

// Set while the UI thread waits for the worker to end: it cannot show a box then.
std::atomic<bool> uiWaitsForWorkers{false};

// A box asked for on another thread, answered by the UI thread.
struct PendingAnswer {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<MessageAnswer> answer;
    bool abandoned = false; // the asker went on without an answer: nothing is shown any more
};

} // namespace

QtMessageBox::UiWaitsForWorkers::UiWaitsForWorkers() { uiWaitsForWorkers = true; }

QtMessageBox::UiWaitsForWorkers::~UiWaitsForWorkers() { uiWaitsForWorkers = false; }

MessageAnswer QtMessageBox::show(const MessageRequest& request) {
    // Widgets live on the UI thread only.
    QCoreApplication* const application = QCoreApplication::instance();
    if (QThread::currentThread() == application->thread()) {
        return showInThisThread(request);
    }
    // The asking thread waits for the UI thread's answer, unless the UI thread waits for it:
    // then the box is taken as dismissed, which never answers Yes or Ok.
    auto pending = std::make_shared<PendingAnswer>();
    QMetaObject::invokeMethod(
        application,
        [pending, request] {
            {
                const std::lock_guard lock(pending->mutex);
                if (pending->abandoned) {
                    return;
                }
            }
            const MessageAnswer answer =
                uiWaitsForWorkers ? dismissedAnswer(request.buttons) : showInThisThread(request);
            const std::lock_guard lock(pending->mutex);
            pending->answer = answer;
            pending->answered.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(pending->mutex);
    while (!pending->answer && !uiWaitsForWorkers) {
        pending->answered.wait_for(lock, std::chrono::milliseconds(50));
    }
    pending->abandoned = !pending->answer;
    return pending->answer.value_or(dismissedAnswer(request.buttons));
}

std::unique_ptr<QMessageBox> QtMessageBox::CreateDialog(const MessageRequest& request) {
    auto dialog = std::make_unique<QMessageBox>(
        iconOf(request.icon), QString::fromStdU16String(request.caption),
        QString::fromStdU16String(request.text), buttonsOf(request.buttons));
    // The texts carry paths, which may hold what rich text would take for markup.
    dialog->setTextFormat(Qt::PlainText);
    // A box without an owner is a window of its own: closing it must not end the program while
    // the main window is hidden in the notification area.
    dialog->setAttribute(Qt::WA_QuitOnClose, false);
    const QMessageBox::StandardButton defaultButton = buttonOf(request.defaultAnswer);
    if (dialog->standardButtons().testFlag(defaultButton)) {
        dialog->setDefaultButton(defaultButton);
    }
    return dialog;
}

MessageAnswer QtMessageBox::AnswerOf(int result, const MessageRequest& request) {
    switch (result) {
    case QMessageBox::Ok:
        return MessageAnswer::Ok;
    case QMessageBox::Cancel:
        return MessageAnswer::Cancel;
    case QMessageBox::Yes:
        return MessageAnswer::Yes;
    case QMessageBox::No:
        return MessageAnswer::No;
    default:
        return dismissedAnswer(request.buttons);
    }
}

} // namespace ui
