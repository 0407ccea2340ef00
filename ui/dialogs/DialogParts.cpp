// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/DialogParts.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QHelpEvent>
#include <QPushButton>
#include <QTextDocument>
#include <QToolTip>

namespace ui::dialogs {

QDialogButtonBox* NewOkCancelButtons(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    return buttons;
}

bool ClippedTextToolTips::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip ||
        !index.isValid() || index.data(Qt::ToolTipRole).isValid()) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    // The size the cell asks for holds the text and its margins on one line; a narrower cell
    // draws the text elided.
    const bool clipped = !text.isEmpty() && sizeHint(option, index).width() > option.rect.width();
    ShowCutTextToolTip(event, view, option.rect, clipped ? text : QString());
    return true;
}

bool ShowCutTextToolTip(QHelpEvent* event, QAbstractItemView* view, const QRect& cell,
                        QString cutText) {
    // A file name may look like markup ("<b>.txt"): such a text is shown as it is.
    if (Qt::mightBeRichText(cutText)) {
        cutText = QStringLiteral("<p style='white-space:pre'>") + cutText.toHtmlEscaped() +
                  QStringLiteral("</p>");
    }
    // An empty text hides a tooltip still showing for another cell.
    QToolTip::showText(event->globalPos(), cutText, view->viewport(), cell);
    event->setAccepted(!cutText.isEmpty());
    return event->isAccepted();
}

} // namespace ui::dialogs
