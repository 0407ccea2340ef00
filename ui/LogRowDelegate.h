// SPDX-License-Identifier: GPL-3.0-or-later
// The result log draws its rows itself: the background by selection, keyboard focus and, when
// rows are coloured by command, the row's 処理名; each cell's text on one line, inset from its
// column's edges, cut with an ellipsis (and shown whole as the cell's tooltip).
#pragma once

#include "ui/ReportListView.h"

#include <QColor>
#include <QRect>
#include <string_view>

class QPalette;

namespace ui {

// How far a cell's text keeps from both edges of its column.
inline constexpr int kCellTextInset = 4;

struct LogRowState {
    bool selected = false;
    bool listHasFocus = false;
    bool coloured = false; // COLOR 1: unselected rows take their command's colour
};

struct LogCellColours {
    QColor background;
    QColor text;

    friend bool operator==(const LogCellColours&, const LogCellColours&) = default;
};

// A selected row shows the highlight with white text while the list has the keyboard focus and
// the button face otherwise; an unselected row its command's colour (with black text, as the
// colours are all light) or the list's own background.
LogCellColours LogRowColours(const QPalette& palette, const LogRowState& state,
                             std::u16string_view name);

// Where a cell's text goes: its column's rectangle on the row, as the header places it after
// the horizontal scroll, less the inset on the left and the right.
QRect CellTextRect(const QRect& cellRect);

// The dotted frame that marks the row with the keyboard focus, just inside rowRect.
void DrawFocusFrame(QPainter& painter, const QRect& rowRect, const QColor& colour);

class LogRowDelegate final : public ReportCellDelegate {
public:
    using ReportCellDelegate::ReportCellDelegate;

    void setColoured(bool coloured) { coloured_ = coloured; }
    bool coloured() const { return coloured_; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // The insets on both sides (CellTextRect).
    int textPadding(const QStyleOptionViewItem& option) const override;

private:
    bool coloured_ = false;
};

} // namespace ui
