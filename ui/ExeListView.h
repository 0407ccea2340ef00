// SPDX-License-Identifier: GPL-3.0-or-later
// The execution list (the lower pane of the main window): the rows of the task queue, oldest
// first. The queue tells of its changes only coarsely ("rows came or went", "the first row's
// 状態 changed"), once per queued folder and, for the status, from the worker thread as well.
// The model therefore only marks itself dirty on a notification and catches up once per turn
// of the event loop in the UI thread, and reads the rows from the queue as the view asks for
// them; queueing tens of thousands of folders in one go costs one catch-up. The running task's
// 状態 shows a bar of its progress behind the text (ProgressRowDelegate), from the count the
// queue holds beside the text, which the model gives in the delegate's progress roles.
#pragma once

#include "core/TaskQueue.h"
#include "ui/ReportListView.h"

#include <QAbstractTableModel>
#include <atomic>
#include <optional>

namespace ui {

class ExeListModel final : public QAbstractTableModel {
public:
    // queue must outlive the model.
    explicit ExeListModel(const core::TaskQueue& queue, QObject* parent = nullptr);

    // For the queue's rowsChanged hook; safe on any thread. The model follows in the UI
    // thread at the next turn of its event loop, once however often this was called.
    void RowsChanged();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void catchUp();
    const core::ExecutionRow* fetchRow(int row) const;

    const core::TaskQueue& queue_;
    std::atomic<bool> catchUpPosted_{false};
    // The rows the view knows of; the queue may hold more or fewer until the next catch-up.
    int shownRows_ = 0;
    // The first row as of the last catch-up: another first row means the rows moved.
    std::optional<core::ExecutionRow> shownFirst_;
    // The view asks for every cell of a row in turn, with several roles each: one copy of the
    // row serves them all. Dropped at every catch-up.
    mutable int cachedIndex_ = -1;
    mutable std::optional<core::ExecutionRow> cachedRow_;
};

class CExeListView final : public ReportListView {
public:
    // queue must outlive the view. The owner calls RowsChanged from the queue's rowsChanged
    // hook, from whichever thread the hook runs on, and stops the worker before the view goes.
    explicit CExeListView(const core::TaskQueue& queue, QWidget* parent = nullptr);

    void RowsChanged();

private:
    ExeListModel* model_; // a child of the view
};

} // namespace ui
