// SPDX-License-Identifier: GPL-3.0-or-later
// What the settings dialogs share: the refusal texts of their editors, the OK and cancel row, the
// tooltips of cells too narrow for their text and the keyboard's row menu (which the window's
// lists use too).
#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QStyledItemDelegate>
#include <string_view>

class QAbstractItemView;
class QKeyEvent;

namespace ui::dialogs {

inline constexpr std::u16string_view kRangeErrorCaption = u"入力範囲エラー";
// Texts longer than their field are refused, never cut into another value.
inline constexpr std::u16string_view kTooLongText = u"入力された文字数が多すぎます";

// The "OK" (default) and "キャンセル" buttons, named "ok" and "cancel".
QDialogButtonBox* NewOkCancelButtons(QDialog* dialog);

// The same row with OK calling onOk and cancel rejecting the dialog.
template <typename OnOk> QDialogButtonBox* OkCancelButtons(QDialog* dialog, OnOk onOk) {
    QDialogButtonBox* buttons = NewOkCancelButtons(dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, onOk);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, [dialog] { dialog->reject(); });
    return buttons;
}

// The part of a cell that the view's viewport shows: a column reaching past the viewport's right
// edge is cut there, and so is its text. view: the item view drawing the cell (a delegate's
// option.widget); the cell as it is without one.
QRect VisibleCellRect(const QRect& cell, const QWidget* view);

// Shift+F10: the keyboard's way to a context menu besides the Menu key, which the window system
// itself turns into a request for one.
bool IsContextMenuKey(const QKeyEvent& event);

// Asks the view for its current row's context menu as the Menu key does: a keyboard request at
// the middle of the row, brought into sight first. False, and nothing asked, without a current
// row.
bool RequestCurrentRowMenu(QAbstractItemView& view);

// Answers a tooltip event of a cell: shows cutText (a cell's whole text, its column too narrow
// for it) as it is, markup and all, or with an empty text hides a tooltip still showing for
// another cell. Whether the event was taken.
bool ShowCutTextToolTip(QHelpEvent* event, QAbstractItemView* view, const QRect& cell,
                        QString cutText);

// A cell's delegate that shows the cell's whole text as its tooltip when the column, or the part
// of it the view shows, is too narrow for it, and no tooltip when the text fits; the text is cut
// with an ellipsis where the view cuts the column. Cells with a tooltip of their own keep it.
class ClippedTextToolTips : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

} // namespace ui::dialogs
