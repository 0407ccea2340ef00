// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/DialogParts.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>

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

QRect VisibleCellRect(const QRect& cell, const QWidget* view) {
    const auto* itemView = qobject_cast<const QAbstractItemView*>(view);
    if (itemView == nullptr) {
        return cell;
    }
    QRect visible = cell;
    visible.setRight(std::min(cell.right(), itemView->viewport()->rect().right()));
    return visible;
}

bool IsContextMenuKey(const QKeyEvent& event) {
    return event.key() == Qt::Key_F10 &&
           (event.modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier;
}

bool RequestCurrentRowMenu(QAbstractItemView& view) {
    const QModelIndex current = view.currentIndex();
    if (!current.isValid()) {
        return false;
    }
    view.scrollTo(current);
    // Where the window system puts the Menu key's request: the middle of the current cell, in
    // the viewport's coordinates as a mouse's request is.
    const QPoint at = view.visualRect(current).center();
    QContextMenuEvent request(QContextMenuEvent::Keyboard, at, view.viewport()->mapToGlobal(at),
                              Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &request);
    return true;
}

void ClippedTextToolTips::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    QStyleOptionViewItem visible = option;
    visible.rect = VisibleCellRect(option.rect, option.widget);
    QStyledItemDelegate::paint(painter, visible, index);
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
    const bool clipped = !text.isEmpty() && sizeHint(option, index).width() >
                                                VisibleCellRect(option.rect, view).width();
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
