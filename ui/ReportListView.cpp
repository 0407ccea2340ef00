#include "ui/ReportListView.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QScrollBar>
#include <QStringView>
#include <QStyle>

namespace ui {

std::u16string_view toU16View(const QString& text) {
    return {QStringView(text).utf16(), static_cast<std::size_t>(text.size())};
}

std::optional<int> FillingLastColumnWidth(int clientWidth, int frameWidth, int scrollBarWidth,
                                          std::span<const ReportColumn> columns) {
    if (clientWidth <= 0 || columns.empty()) {
        return std::nullopt;
    }
    int width = clientWidth - 2 * frameWidth - scrollBarWidth;
    for (const ReportColumn& column : columns.first(columns.size() - 1)) {
        width -= column.initialWidth;
    }
    if (width <= 0) {
        return std::nullopt;
    }
    return width;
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

CReportListView::CReportListView(std::span<const ReportColumn> columns, QWidget* parent)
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
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
}

void CReportListView::setReportModel(QAbstractItemModel* model) {
    setModel(model);
    for (std::size_t column = 0; column < columns_.size(); ++column) {
        setColumnWidth(static_cast<int>(column), columns_[column].initialWidth);
    }
}

void CReportListView::showEvent(QShowEvent* event) {
    QTreeView::showEvent(event);
    // The layout has given the view its size by the time it is first shown; until the view
    // has a width, later shows try again.
    if (!lastColumnFitted_) {
        lastColumnFitted_ = fitLastColumn();
    }
}

bool CReportListView::fitLastColumn() {
    if (width() <= 0) {
        return false;
    }
    // The scroll bar's width is counted whether it shows or not, so the columns still fit
    // once rows fill the view.
    const int scrollBarWidth =
        style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    const std::optional<int> lastWidth =
        FillingLastColumnWidth(width(), frameWidth(), scrollBarWidth, columns_);
    if (lastWidth) {
        setColumnWidth(static_cast<int>(columns_.size()) - 1, *lastWidth);
    }
    return true;
}

} // namespace ui
