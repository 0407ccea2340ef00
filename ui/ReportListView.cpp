// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ReportListView.h"

#include "ui/dialogs/DialogParts.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QStringView>
#include <algorithm>

namespace ui {

std::u16string_view toU16View(const QString& text) {
    return {QStringView(text).utf16(), static_cast<std::size_t>(text.size())};
}

std::optional<int> FillingLastColumnWidth(int viewportWidth, int otherColumnsWidth, int minimum) {
    if (viewportWidth <= 0) {
        return std::nullopt;
    }
    return std::max(viewportWidth - otherColumnsWidth, minimum);
}

QVariant ReportHeaderData(std::span<const ReportColumn> columns, int section,
                          Qt::Orientation orientation, int role) {
    if (orientation != Qt::Horizontal || section < 0 ||
        static_cast<std::size_t>(section) >= columns.size()) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return toQString(columns[static_cast<std::size_t>(section)].header);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default:
        return {};
    }
}

QString FittedCellText(const QFontMetrics& metrics, const QString& text, int width) {
    return metrics.elidedText(text, Qt::ElideRight, width, Qt::TextSingleLine);
}

QString ReportCellDelegate::cutText(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const QString text = index.data().toString();
    if (text.isEmpty()) {
        return {};
    }
    // A column reaching past the viewport's right edge shows its text only up to there.
    const int width =
        dialogs::VisibleCellRect(option.rect, option.widget).width() - textPadding(option);
    return FittedCellText(option.fontMetrics, text, width) == text ? QString() : text;
}

bool ReportCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    return dialogs::ShowCutTextToolTip(event, view, option.rect,
                                       index.isValid() ? cutText(option, index) : QString());
}

ReportListView::ReportListView(std::span<const ReportColumn> columns, QWidget* parent)
    : QTreeView(parent), columns_(columns) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Every row is one line of text: the view need not ask each row for its height, which
    // keeps tens of thousands of rows cheap to lay out.
    setUniformRowHeights(true);
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideRight);
    // The last column is fitted here rather than stretched by the header: a stretched section
    // can be squeezed to nothing and cannot be widened by hand.
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    connect(header(), &QHeaderView::sectionResized, this,
            [this](int section, int, int newSize) { sectionResized(section, newSize); });
}

void ReportListView::setCellDelegate(ReportCellDelegate* delegate) {
    cellDelegate_ = delegate;
    setItemDelegate(delegate);
}

void ReportListView::setReportModel(QAbstractItemModel* model) {
    setModel(model);
    for (std::size_t column = 0; column < columns_.size(); ++column) {
        setColumnWidth(static_cast<int>(column), columns_[column].initialWidth);
    }
}

void ReportListView::fitColumnToTexts(int column, QStringList texts) {
    fittedColumns_.push_back({column, std::move(texts)});
    applyFittedWidth(fittedColumns_.back());
}

QString ReportListView::cellToolTip(const QModelIndex& index) const {
    if (cellDelegate_ == nullptr || !index.isValid()) {
        return {};
    }
    return cellDelegate_->cutText(cellOption(index), index);
}

QStyleOptionViewItem ReportListView::cellOption(const QModelIndex& index) const {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    if (index.isValid()) {
        option.rect = visualRect(index);
    }
    return option;
}

// The width found is the narrowest at which the delegate shows every text whole, by the same
// test that decides whether a cell is cut; never below the column's initial width.
void ReportListView::applyFittedWidth(const FittedColumn& fitted) {
    if (cellDelegate_ == nullptr || fitted.column < 0 ||
        static_cast<std::size_t>(fitted.column) >= columns_.size()) {
        return;
    }
    const QStyleOptionViewItem option = cellOption({});
    const int padding = cellDelegate_->textPadding(option);
    int width = columns_[static_cast<std::size_t>(fitted.column)].initialWidth;
    for (const QString& text : fitted.texts) {
        int textWidth = option.fontMetrics.horizontalAdvance(text);
        while (FittedCellText(option.fontMetrics, text, textWidth) != text) {
            ++textWidth;
        }
        width = std::max(width, textWidth + padding);
    }
    setColumnWidth(fitted.column, width);
}

void ReportListView::keyPressEvent(QKeyEvent* event) {
    if (dialogs::IsContextMenuKey(*event)) {
        dialogs::RequestCurrentRowMenu(*this);
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void ReportListView::showEvent(QShowEvent* event) {
    QTreeView::showEvent(event);
    fitLastColumn();
}

void ReportListView::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    fitLastColumn();
}

void ReportListView::changeEvent(QEvent* event) {
    QTreeView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        for (const FittedColumn& fitted : fittedColumns_) {
            applyFittedWidth(fitted);
        }
    }
}

// Until the view is shown its viewport has no size of its own (the layout gives it one), and
// the columns keep their widths.
void ReportListView::fitLastColumn() {
    if (!isVisible() || columns_.empty()) {
        return;
    }
    const int last = static_cast<int>(columns_.size()) - 1;
    const std::optional<int> width = FillingLastColumnWidth(
        viewport()->width(), header()->sectionPosition(last), kLastColumnMinimumWidth);
    if (width) {
        setColumnWidth(last, *width);
    }
}

// When another column is resized the last one takes up the difference; the last one itself may
// be widened by hand (the list then scrolls) but not narrowed short of the right edge.
void ReportListView::sectionResized(int section, int newSize) {
    if (!isVisible() || columns_.empty()) {
        return;
    }
    const int last = static_cast<int>(columns_.size()) - 1;
    if (section != last) {
        fitLastColumn();
        return;
    }
    const std::optional<int> width = FillingLastColumnWidth(
        viewport()->width(), header()->sectionPosition(last), kLastColumnMinimumWidth);
    if (width && newSize < *width) {
        setColumnWidth(last, *width);
    }
}

} // namespace ui
