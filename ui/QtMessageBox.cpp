#include "ui/QtMessageBox.h"

#include <QCoreApplication>
#include <QThread>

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

MessageAnswer QtMessageBox::show(const MessageRequest& request) {
    // Widgets live on the UI thread only.
    QCoreApplication* const application = QCoreApplication::instance();
    if (QThread::currentThread() == application->thread()) {
        return showInThisThread(request);
    }
    MessageAnswer answer = dismissedAnswer(request.buttons);
    QMetaObject::invokeMethod(
        application, [&] { answer = showInThisThread(request); }, Qt::BlockingQueuedConnection);
    return answer;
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
