// What the execution list and the result log have in common: a report-style list with fixed
// columns, one whole row selected at a time, no sorting, and a last column (パス) that at first
// show takes the width the other columns leave.
#pragma once

#include "platform/QtText.h"

#include <QString>
#include <QTreeView>
#include <optional>
#include <span>
#include <string_view>

class QAbstractItemModel;

namespace ui {

using platform::toQString;
// The text's UTF-16 units, valid while text lives and is not changed.
std::u16string_view toU16View(const QString& text);

struct ReportColumn {
    std::u16string_view header;
    int initialWidth;
};

// The last column's width that fills the client area: client width minus both frame edges, the
// vertical scroll bar and the other columns. Nothing when the client has no width or when the
// rest leaves no room, so the column keeps its initial width.
std::optional<int> FillingLastColumnWidth(int clientWidth, int frameWidth, int scrollBarWidth,
                                          std::span<const ReportColumn> columns);

// The header of a report list's columns, for a model's headerData.
QVariant ReportHeaderData(std::span<const ReportColumn> columns, int section,
                          Qt::Orientation orientation, int role);

class CReportListView : public QTreeView {
public:
    // columns must outlive the view (the lists use static tables).
    explicit CReportListView(std::span<const ReportColumn> columns, QWidget* parent = nullptr);

protected:
    // Sets the model and gives the columns their initial widths.
    void setReportModel(QAbstractItemModel* model);
    void showEvent(QShowEvent* event) override;

private:
    bool fitLastColumn();

    std::span<const ReportColumn> columns_;
    bool lastColumnFitted_ = false;
};

} // namespace ui
