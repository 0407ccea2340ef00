// SPDX-License-Identifier: GPL-3.0-or-later
// What the execution list and the result log have in common: a report-style list with fixed
// columns, one whole row selected at a time, no sorting, a last column (パス) that always
// reaches the view's right edge, columns sized to the longest texts they are meant to show,
// a cell that cuts its text short (or whose column the viewport's edge cuts) showing the whole
// text as a tooltip, and Shift+F10 asking for the current row's context menu as the Menu key
// does.
#pragma once

#include "platform/QtText.h"

#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

class QAbstractItemModel;
class QFontMetrics;

namespace ui {

using platform::toQString;
// The text's UTF-16 units, valid while text lives and is not changed.
std::u16string_view toU16View(const QString& text);

struct ReportColumn {
    std::u16string_view header;
    int initialWidth;
};

// The narrowest the last column gets when the other columns leave it less: the list then
// scrolls sideways rather than squeeze the column away.
inline constexpr int kLastColumnMinimumWidth = 100;

// The last column's width that takes it to the viewport's right edge: what the viewport leaves
// right of the other columns, at least minimum. Nothing while the viewport has no width yet.
std::optional<int> FillingLastColumnWidth(int viewportWidth, int otherColumnsWidth, int minimum);

// The header of a report list's columns, for a model's headerData.
QVariant ReportHeaderData(std::span<const ReportColumn> columns, int section,
                          Qt::Orientation orientation, int role);

// The text as it fits the width on one line, ending in an ellipsis when cut.
QString FittedCellText(const QFontMetrics& metrics, const QString& text, int width);

// A report list's delegate: besides drawing, it tells how much of a cell's width its text does
// not get, so that the view sizes columns to texts and a cut text shows whole as a tooltip.
class ReportCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The part of the cell's width (option.rect) its text does not get: the insets on both
    // sides.
    virtual int textPadding(const QStyleOptionViewItem& option) const = 0;

    // The cell's whole text when the cell cuts it short; empty when it shows whole.
    QString cutText(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    // A tooltip shows a cut cell's whole text; a cell that shows its text whole has none.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

class ReportListView : public QTreeView {
public:
    // columns must outlive the view (the lists use static tables).
    explicit ReportListView(std::span<const ReportColumn> columns, QWidget* parent = nullptr);

    // What the cell's tooltip shows: its whole text when its column cuts it short, else
    // nothing.
    QString cellToolTip(const QModelIndex& index) const;

protected:
    // Sets the delegate, which the view does not own (a child of the view, normally).
    void setCellDelegate(ReportCellDelegate* delegate);
    // Sets the model and gives the columns their initial widths.
    void setReportModel(QAbstractItemModel* model);
    // Widens the column, if need be, so that each of texts shows whole in it, also after the
    // font changes. Call after setReportModel.
    void fitColumnToTexts(int column, QStringList texts);

    // Shift+F10 asks for the current row's context menu, as the Menu key does.
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Receives the viewport's resizes (QAbstractScrollArea), which also come when a scroll bar
    // appears or goes.
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct FittedColumn {
        int column;
        QStringList texts;
    };

    QStyleOptionViewItem cellOption(const QModelIndex& index) const;
    void applyFittedWidth(const FittedColumn& fitted);
    void fitLastColumn();
    void sectionResized(int section, int newSize);

    std::span<const ReportColumn> columns_;
    ReportCellDelegate* cellDelegate_ = nullptr;
    std::vector<FittedColumn> fittedColumns_;
};

} // namespace ui
