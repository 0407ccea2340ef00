// What the settings dialogs share: the refusal texts of their editors, the OK and cancel row and
// the tooltips of cells too narrow for their text.
#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QStyledItemDelegate>
#include <string_view>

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

// A cell's delegate that shows the cell's whole text as its tooltip when the column is too
// narrow for it, and no tooltip when the text fits. Cells with a tooltip of their own keep it.
class ClippedTextToolTips : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

} // namespace ui::dialogs
