// The execution list's cells, drawn by the style as any list's; behind the running task's 状態,
// when it counts ("ファイルを削除しています 1132/10000"), a bar fills the share of the cell the
// task has done, in a tint of the row's own colours, with the text on top as always.
#pragma once

#include "ui/ReportListView.h"

#include <QColor>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ui {

struct ProgressCount {
    std::int64_t position = 0;
    std::int64_t total = 0;

    friend bool operator==(const ProgressCount&, const ProgressCount&) = default;
};

// The count a status text ends with: " N/M", a space and two decimal numbers, M above 0; a
// position beyond the total is taken as the total. Nothing for a text that does not end so: no
// count, a total ("N件"), a count inside a path ("/data/1/2"), a total of 0.
std::optional<ProgressCount> StatusProgressCount(std::u16string_view text);

// How wide the bar is in a cell of cellWidth pixels: the count's share of it, rounded down.
int ProgressBarWidth(int cellWidth, const ProgressCount& count);

// The bar's colour on a row of the given background: a third of the highlight mixed into it; on
// a selected row, whose background is the highlight, the highlight darkened. Either way the
// row's text colour stays readable on the bar.
QColor ProgressBarColour(const QColor& background, const QColor& highlight, bool selected);

class CProgressRowDelegate final : public CReportCellDelegate {
public:
    using CReportCellDelegate::CReportCellDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // The style's text margins on both sides.
    int textPadding(const QStyleOptionViewItem& option) const override;
};

} // namespace ui
