// SPDX-License-Identifier: GPL-3.0-or-later
// 実行前に確認: what a by-hand run would delete or move, for the user to review before anything
// changes. A heading counts what goes, per action, with its size; each duplicate is listed
// under the file that stays; every item is ticked, and the run then does only what stays
// ticked. The columns sort by a click on their header; Space ticks or unticks the selected rows.
#pragma once

#include "commands/RunPreview.h"
#include "core/CmnFunc.h"

#include <QDialog>
#include <array>
#include <cstdint>
#include <vector>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace ui {

class PreviewDialog final : public QDialog {
public:
    enum Column { kActionColumn, kPathColumn, kSizeColumn, kReasonColumn, kColumnCount };

    explicit PreviewDialog(const std::vector<commands::PreviewItem>& items,
                           QWidget* parent = nullptr);

    // The paths of the items still ticked.
    core::CCmnFunc::ItemSet Ticked() const;
    // The heading as shown: a line per action the list holds, with the count and size of its
    // ticked items, and the count left unticked when there are any.
    QString Heading() const;
    // Ticks (or unticks) every row.
    void TickAll(bool ticked);
    // Ticks the given rows, or unticks them when all of them are ticked already (Space).
    void ToggleRows(const QList<QTreeWidgetItem*>& rows);

    QTreeWidget* list() const { return list_; }
    // The item a row stands for; nullptr for the row of a kept file, which is not acted on.
    const commands::PreviewItem* itemOf(const QTreeWidgetItem& row) const;

private:
    // What goes by one way (ゴミ箱へ, 削除, 移動): in the list, and ticked.
    struct Total {
        std::uint64_t listed = 0;
        std::uint64_t ticked = 0;
        std::uint64_t tickedBytes = 0;
    };
    enum Way { kTrash, kDelete, kMove, kWayCount };
    static Way wayOf(const commands::PreviewItem& item);

    void fillList();
    void setColumnWidths(bool grouped);
    void rowChanged(QTreeWidgetItem* row, int column);
    void spacePressed();
    void refreshHeading();
    // Runs a change of many rows with one refresh of the heading at its end.
    template <class Change> void inOneStep(Change change);

    std::vector<commands::PreviewItem> items_;
    std::vector<char> counted_; // per item: counted as ticked in totals_
    std::array<Total, kWayCount> totals_{};
    bool inStep_ = false;
    QLabel* heading_;
    QTreeWidget* list_;
};

} // namespace ui
