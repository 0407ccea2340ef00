// SPDX-License-Identifier: GPL-3.0-or-later
// 元に戻す: puts back what a journalled run trashed or moved, after showing what will come back
// and asking. From the 操作 menu it undoes the newest run not yet undone; from a result row's
// own menu, the run that row reports. The undo runs off the window's thread with a progress box
// that can stop it, and adds its own row to the result log.
#pragma once

#include <functional>

class QMenu;
class QWidget;

namespace core {
class ResultLog;
struct JournalRun;
} // namespace core

namespace ui {

class UndoFlow {
public:
    // window: the parent of the boxes and menus. log: where an undo's row goes. tasksQueued:
    // whether the execution list has rows; nothing is undone while it has.
    UndoFlow(QWidget& window, core::ResultLog& log, std::function<bool()> tasksQueued);

    // 元に戻す of the 操作 menu.
    void UndoLastRun();
    // The context menu of a result log row: 元に戻す for the task the row reports, enabled
    // while it can still be undone. The caller owns the menu.
    QMenu* RowMenu(int row);

private:
    void undoRun(const core::JournalRun& run);

    QWidget& window_;
    core::ResultLog& log_;
    std::function<bool()> tasksQueued_;
};

} // namespace ui
