// SPDX-License-Identifier: GPL-3.0-or-later
// The result log (the upper pane of the main window): one row per finished task, newest first.
// The view owns the rows: its model holds the core::ResultLog and follows it through the log's
// hooks, so the main frame adds, saves, loads and clears rows through Log() and the view
// always shows them. While it has no rows it can show a hint in their place (what to do
// first). UI thread only, as the result log itself.
#pragma once

#include "core/ResultLog.h"
#include "ui/ReportListView.h"

#include <QAbstractTableModel>

namespace ui {

class LogRowDelegate;

class LogListModel final : public QAbstractTableModel {
public:
    explicit LogListModel(QObject* parent = nullptr);

    core::ResultLog& Log() { return log_; }
    const core::ResultLog& Log() const { return log_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void beforeChange(core::ResultLog::Change change, int position);
    void afterChange(core::ResultLog::Change change, int position);

    core::ResultLog log_;
};

class CLogListView final : public ReportListView {
public:
    explicit CLogListView(QWidget* parent = nullptr);

    core::ResultLog& Log();

    // COLOR: rows coloured by their 処理名. Repaints the rows.
    void setColoured(bool coloured);
    bool coloured() const;

    // The text shown in the middle of the empty list while it has no rows; empty for none.
    // Repaints the list.
    void setEmptyHint(const QString& text);
    const QString& emptyHint() const { return emptyHint_; }

protected:
    // The row with the keyboard focus gets a frame across all its columns.
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    // A selected row's colour depends on the keyboard focus.
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    LogListModel* model_;      // a child of the view
    LogRowDelegate* delegate_; // a child of the view
    QString emptyHint_;
};

} // namespace ui
