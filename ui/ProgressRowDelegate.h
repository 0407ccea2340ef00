// SPDX-License-Identifier: GPL-3.0-or-later
// The execution list's cells, drawn by the style as any list's; behind the running task's 状態,
// when it counts ("ファイルを削除しています 1132/10000"), a bar fills the share of the cell the
// task has done, in a tint of the row's own colours, with the text on top as always. The bar is
// drawn from the count the model gives as numbers beside the text, never read off the text.
#pragma once

#include "core/TaskRecord.h"
#include "ui/ReportListView.h"

#include <QColor>
#include <optional>

class QModelIndex;

namespace ui {

using core::ProgressCount;

// The roles of a cell's count: its position and its total (qint64 each), on a cell whose text
// shows a count; no value on any other cell.
inline constexpr int kProgressPositionRole = Qt::UserRole + 1;
inline constexpr int kProgressTotalRole = Qt::UserRole + 2;

// The count a cell gives in those roles; nothing for a cell without one or with a total of 0.
std::optional<ProgressCount> CellProgressCount(const QModelIndex& index);

// How wide the bar is in a cell of cellWidth pixels: the count's share of it, rounded down.
int ProgressBarWidth(int cellWidth, const ProgressCount& count);

// The bar's colour on a row of the given background: a third of the highlight mixed into it; on
// a selected row, whose background is the highlight, the highlight darkened. Either way the
// row's text colour stays readable on the bar.
QColor ProgressBarColour(const QColor& background, const QColor& highlight, bool selected);

class ProgressRowDelegate final : public ReportCellDelegate {
public:
    using ReportCellDelegate::ReportCellDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // The style's text margins on both sides.
    int textPadding(const QStyleOptionViewItem& option) const override;
};

} // namespace ui
