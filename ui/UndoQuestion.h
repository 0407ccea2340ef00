// SPDX-License-Identifier: GPL-3.0-or-later
// 元に戻す's question: what comes back, with its count and size, as a list that scrolls, and
// apart what was deleted for good and cannot come back. The dialog stays within the part of its
// screen windows may use at any scale factor, however many items the run had.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

class QListView;

namespace ui {

struct UndoQuestion {
    std::vector<std::u16string> comeBack; // a line per step that puts something back
    std::vector<std::u16string> lost;     // a line per item deleted for good
    std::uint64_t comeBackBytes = 0;      // the files that come back, together
};

// 次の項目を元に戻します。よろしいですか？ followed by the count and size of what comes back.
[[nodiscard]] std::u16string UndoQuestionHeading(const UndoQuestion& question);
// 完全に削除したN件は元に戻せません。; empty when nothing was deleted for good.
[[nodiscard]] std::u16string UndoLostHeading(const UndoQuestion& question);

class UndoQuestionDialog final : public QDialog {
public:
    explicit UndoQuestionDialog(const UndoQuestion& question, QWidget* parent = nullptr);

    QListView* comeBackList() const { return comeBack_; }
    // nullptr when nothing was deleted for good.
    QListView* lostList() const { return lost_; }

private:
    QListView* comeBack_;
    QListView* lost_ = nullptr;
};

} // namespace ui
