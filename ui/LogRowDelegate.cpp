// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/LogRowDelegate.h"

#include "core/ResultRow.h"
#include "ui/dialogs/DialogParts.h"

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QWidget>

namespace ui {
namespace {

// The header's alignment of the column, left and right only: the text is always centred
// vertically.
Qt::Alignment columnAlignment(const QModelIndex& index) {
    const QVariant alignment =
        index.model()->headerData(index.column(), Qt::Horizontal, Qt::TextAlignmentRole);
    // Masking drops the vertical part: AlignRight with AlignVCenter leaves AlignRight. A header
    // that gives no horizontal alignment ends up as AlignLeft below.
    const Qt::Alignment horizontal =
        alignment.isValid() ? alignment.value<Qt::Alignment>() & Qt::AlignHorizontal_Mask
                            : Qt::Alignment();
    return (horizontal ? horizontal : Qt::AlignLeft) | Qt::AlignVCenter;
}

} // namespace

LogCellColours LogRowColours(const QPalette& palette, const LogRowState& state,
                             std::u16string_view name) {
    // Selection is tested before the colouring, so a selected row looks the same whether COLOR is
    // on or off.
    if (state.selected) {
        if (state.listHasFocus) {
            return {palette.color(QPalette::Highlight), QColor(Qt::white)};
        }
        return {palette.color(QPalette::Button), palette.color(QPalette::ButtonText)};
    }
    if (state.coloured) {
        // A name without a colour of its own falls through to the plain list colours.
        if (const auto colour = core::ResultRowColour(name)) {
            return {QColor(colour->red, colour->green, colour->blue), QColor(Qt::black)};
        }
    }
    return {palette.color(QPalette::Base), palette.color(QPalette::Text)};
}

QRect CellTextRect(const QRect& cellRect) {
    // A cell narrower than two insets gives a width of 0 or less, which paint tests for before
    // drawing text.
    return cellRect.adjusted(kCellTextInset, 0, -kCellTextInset, 0);
}

void DrawFocusFrame(QPainter& painter, const QRect& rowRect, const QColor& colour) {
    painter.save();
    painter.setPen(QPen(colour, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline covers one pixel more than the rectangle's width and height. For a row
    // of 1240 by 20 it is therefore drawn at 1239 by 19, and stays inside the row.
    painter.drawRect(rowRect.adjusted(0, 0, -1, -1));
    painter.restore();
}

void LogRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    // The order is that of LogRowState: selected, list focus, coloured. Without a widget the list
    // counts as unfocused.
    const LogRowState state{
        option.state.testFlag(QStyle::State_Selected),
        option.widget != nullptr && option.widget->hasFocus(),
        coloured_,
    };
    // The name is taken from the name column whichever cell is being painted, so the cells of a
    // row share one colour.
    const QString name = index.siblingAtColumn(core::resultlog::kName).data().toString();
    const LogCellColours colours = LogRowColours(option.palette, state, toU16View(name));

    painter->save();
    // The fill covers the whole cell, insets included, and happens even when no room is left for
    // text.
    painter->fillRect(option.rect, colours.background);
    // A column running past the view's right edge has its text cut, with an ellipsis, there.
    const QRect textRect = CellTextRect(dialogs::VisibleCellRect(option.rect, option.widget));
    if (textRect.width() > 0) {
        // One line, no mnemonic prefix: an "&" in a path shows as it is.
        const QString text =
            FittedCellText(option.fontMetrics, index.data().toString(), textRect.width());
        // The clip, font and pen set here are undone by restore(), so they do not leak into the
        // next cell.
        painter->setClipRect(textRect);
        painter->setFont(option.font);
        painter->setPen(colours.text);
        painter->drawText(textRect, int(columnAlignment(index)) | Qt::TextSingleLine, text);
    }
    painter->restore();
}

// Twice the inset, for the left and right margins that CellTextRect takes off; the two must change
// together.
int LogRowDelegate::textPadding(const QStyleOptionViewItem&) const { return 2 * kCellTextInset; }

} // namespace ui
