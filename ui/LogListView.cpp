// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/LogListView.h"

#include "ui/LogRowDelegate.h"

#include <QHeaderView>
#include <QPainter>
#include <array>

namespace ui {
namespace {

using Change = core::ResultLog::Change;

// The position in this array is the column number that data() hands to cellText, so the order must
// match the core::resultlog constants. A column added without a case of its own in cellText would
// show the path.
constexpr std::array<ReportColumn, 5> kColumns{{
    {u"日付", 140},
    {u"処理名", 200},
    {u"情報", 200},
    {u"状態", 200},
    {u"パス", 500},
}};

// The result refers into row and must not outlive it; data() copies it into a QString at once.
const std::u16string& cellText(const core::ResultRow& row, int column) {
    switch (column) {
    case core::resultlog::kDate:
        return row.date;
    case core::resultlog::kName:
        return row.name;
    case core::resultlog::kInfo:
        return row.info;
    case core::resultlog::kStatus:
        return row.status;
    default:
        return row.path;
    }
}

// The longest 状態 texts of tasks that went well, with a count of five digits; a longer count
// or an error's text (which holds a path) may be cut, and its tooltip shows it whole.
QStringList longestStatusTexts() {
    QStringList texts;
    for (const std::u16string_view text : {
             u"件のファイルを削除しました",
             u"件のファイルを削除します（プレビュー）",
             u"件のフォルダを削除します（プレビュー）",
             u"件のファイルを移動します（プレビュー）",
             u"件のファイルを削除しました（中断）",
         }) {
        // This gives texts such as "10000件のファイルを削除しました", which the constructor passes to
        // fitColumnToTexts.
        texts.append(QStringLiteral("10000") + toQString(text));
    }
    return texts;
}

} // namespace

// Both hooks capture this, so the log reports to the model that holds it. The model stays at one
// address, as a QObject cannot be copied.
LogListModel::LogListModel(QObject* parent)
    : QAbstractTableModel(parent),
      log_({
          [this](Change change, int position) { beforeChange(change, position); },
          [this](Change change, int position) { afterChange(change, position); },
      }) {}

// Qt wants the begin call while the log still has its old rows and the matching end call once it
// has the new ones, since rowCount() reads the log directly. A kind of change added to one switch
// must be added to the other, or attached views lose track of the rows.
void LogListModel::beforeChange(Change change, int position) {
    switch (change) {
    case Change::InsertTop:
        // A new row goes in at row 0, so position is not needed here.
        beginInsertRows({}, 0, 0);
        break;
    case Change::Remove:
        // First and last are the same because one row goes at a time: position 4 announces rows 4
        // to 4.
        beginRemoveRows({}, position, position);
        break;
    case Change::Reset:
        beginResetModel();
        break;
    }
}

// The position is ignored, as Qt remembers the rows from the begin call.
void LogListModel::afterChange(Change change, int) {
    switch (change) {
    case Change::InsertTop:
        endInsertRows();
        break;
    case Change::Remove:
        endRemoveRows();
        break;
    case Change::Reset:
        endResetModel();
        break;
    }
}

int LogListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row of this flat table, which has no children, hence 0.
    return parent.isValid() ? 0 : log_.Count();
}

int LogListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(kColumns.size());
}

QVariant LogListModel::data(const QModelIndex& index, int role) const {
    // checkIndex turns away an invalid index, one of another model and one out of range before
    // log_.Row is called with it.
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) {
        return {};
    }
    return toQString(cellText(log_.Row(index.row()), index.column()));
}

QVariant LogListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    return ReportHeaderData(kColumns, section, orientation, role);
}

Qt::ItemFlags LogListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

CLogListView::CLogListView(QWidget* parent)
    : ReportListView(kColumns, parent), model_(new LogListModel(this)),
      delegate_(new LogRowDelegate(this)) {
    setObjectName(QStringLiteral("resultLog"));
    // The focus frame is drawn here, not by the style, which would also tint the row.
    setAllColumnsShowFocus(false);
    setCellDelegate(delegate_);
    setReportModel(model_);
    fitColumnToTexts(core::resultlog::kStatus, longestStatusTexts());
}

core::ResultLog& CLogListView::Log() { return model_->Log(); }

void CLogListView::setColoured(bool coloured) {
    delegate_->setColoured(coloured);
    // The colours live in the delegate and not in the model, so no model signal would repaint the
    // rows.
    viewport()->update();
}

bool CLogListView::coloured() const { return delegate_->coloured(); }

void CLogListView::setEmptyHint(const QString& text) {
    if (text == emptyHint_) {
        return;
    }
    emptyHint_ = text;
    viewport()->update();
}

void CLogListView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    // The cells come first, because their background fill would otherwise cover the frame.
    ReportListView::drawRow(painter, option, index);
    // Without a current row, currentIndex().row() is -1 and matches no row.
    if (!hasFocus() || index.row() != currentIndex().row()) {
        return;
    }
    const QString name = index.siblingAtColumn(core::resultlog::kName).data().toString();
    // The same inputs as in LogRowDelegate::paint, so the frame gets the colour of the row's text:
    // white on a selected row, black on a coloured one. The focus is given as true because the
    // test above has already returned without it.
    const LogRowState state{selectionModel()->isRowSelected(index.row(), {}), true, coloured()};
    const LogCellColours colours = LogRowColours(option.palette, state, toU16View(name));
    // The frame spans all columns, not just the visible part: with the list scrolled 120 pixels
    // sideways it starts at x = -120.
    const QRect rowRect(-header()->offset(), option.rect.top(), header()->length(),
                        option.rect.height());
    DrawFocusFrame(*painter, rowRect, colours.text);
}

void CLogListView::focusInEvent(QFocusEvent* event) {
    ReportListView::focusInEvent(event);
    // LogRowColours gives selected rows other colours with and without the focus, so all of them
    // need repainting, not just the current one.
    viewport()->update();
}

void CLogListView::focusOutEvent(QFocusEvent* event) {
    ReportListView::focusOutEvent(event);
    viewport()->update();
}

// Rows coming or going repaint the whole viewport, so the hint goes with the first row and
// comes back when the log is cleared.
void CLogListView::paintEvent(QPaintEvent* event) {
    ReportListView::paintEvent(event);
    if (emptyHint_.isEmpty() || model_->rowCount() > 0) {
        return;
    }
    // In a scroll area the painter must be opened on the viewport, not on the view itself. The
    // hint goes on after the base class has painted the empty list.
    QPainter painter(viewport());
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const QRect area = viewport()->rect().adjusted(kCellTextInset, 0, -kCellTextInset, 0);
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, emptyHint_);
}

} // namespace ui
