// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ExeListView.h"

#include "core/Dispatcher.h"
#include "core/TaskProgress.h"
#include "ui/ProgressRowDelegate.h"

#include <QMetaObject>
#include <array>

namespace ui {
namespace {

constexpr std::array<ReportColumn, 5> kColumns{{
    {u"日付", 140},
    {u"処理名", 200},
    {u"情報", 200},
    {u"状態", 300},
    {u"パス", 500},
}};

const std::u16string& cellText(const core::ExecutionRow& row, int column) {
    switch (column) {
    case core::execution::kDate:
        return row.date;
    case core::execution::kName:
        return row.name;
    case core::execution::kInfo:
        return row.info;
    case core::execution::kStatus:
        return row.status;
    default:
        return row.path;
    }
}

// Every 状態 a row can show, each phase with the longest count it is shown with, so that the
// column is wide enough for all of them.
QStringList longestStatusTexts() {
    namespace phase = core::phase;
    QStringList texts{toQString(core::kPendingStatus), toQString(core::Dispatcher::kWorkingStatus),
                      toQString(phase::kStopping)};
    for (const std::u16string_view text : {
             phase::kSearchingFiles,
             phase::kSearchingFolders,
             phase::kSortingFiles,
             phase::kDeletingFiles,
             phase::kDeletingFolders,
             phase::kMovingFiles,
             phase::kCheckingDuplicates,
             phase::kCheckingSameNames,
             phase::kCheckingDates,
             phase::kCheckingSizes,
             phase::kSearchingMusic,
             phase::kSearchingImages,
             phase::kSearchingVideos,
             phase::kSearchingOthers,
             phase::kReadingListFile,
             phase::kCheckingEmptyFolders,
         }) {
        texts.append(toQString(text));
        texts.append(toQString(core::ProgressText(text, 100000, 100000)));
    }
    return texts;
}

bool isProgressRole(int role) {
    return role == kProgressPositionRole || role == kProgressTotalRole;
}

bool sameRowApartFromStatus(const std::optional<core::ExecutionRow>& left,
                            const std::optional<core::ExecutionRow>& right) {
    if (!left || !right) {
        return !left && !right;
    }
    return left->date == right->date && left->name == right->name && left->info == right->info &&
           left->path == right->path;
}

} // namespace

ExeListModel::ExeListModel(const core::TaskQueue& queue, QObject* parent)
    : QAbstractTableModel(parent), queue_(queue) {
    shownRows_ = queue_.Count();
    shownFirst_ = queue_.Row(0);
}

void ExeListModel::RowsChanged() {
    if (catchUpPosted_.exchange(true)) {
        return;
    }
    // Queued even in the UI thread: a batch of notifications ends in one catch-up. The call
    // is dropped if the model is gone by then.
    QMetaObject::invokeMethod(
        this, [this] { catchUp(); }, Qt::QueuedConnection);
}

// Rows are appended at the end and leave from the front (the finished task, or all of them on
// a clear), so a shorter queue lost its first rows and a longer one gained rows at its end;
// the view's selection follows the rows that stay. In place, only the first row's 状態 changes,
// as often as the running task reports progress: then only that row is re-read, because a
// range of all rows costs the view time in proportion to the rows. A turn may also have seen
// rows leave and as many come; a first row that is another one shows that, and all rows are
// re-read.
void ExeListModel::catchUp() {
    // Cleared before the queue is read: a change from here on posts another catch-up.
    catchUpPosted_.store(false);
    cachedIndex_ = -1;
    cachedRow_.reset();
    const int queued = queue_.Count();
    std::optional<core::ExecutionRow> first = queue_.Row(0);
    const bool rowsMoved = queued != shownRows_ || !sameRowApartFromStatus(first, shownFirst_);
    shownFirst_ = std::move(first);
    if (queued < shownRows_) {
        beginRemoveRows({}, 0, shownRows_ - queued - 1);
        shownRows_ = queued;
        endRemoveRows();
    } else if (queued > shownRows_) {
        beginInsertRows({}, shownRows_, queued - 1);
        shownRows_ = queued;
        endInsertRows();
    }
    if (shownRows_ == 0) {
        return;
    }
    const int lastRow = rowsMoved ? shownRows_ - 1 : 0;
    Q_EMIT dataChanged(index(0, 0), index(lastRow, columnCount() - 1),
                       {Qt::DisplayRole, kProgressPositionRole, kProgressTotalRole});
}

const core::ExecutionRow* ExeListModel::fetchRow(int row) const {
    if (cachedIndex_ != row) {
        cachedRow_ = queue_.Row(row);
        cachedIndex_ = row;
    }
    return cachedRow_ ? &*cachedRow_ : nullptr;
}

int ExeListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shownRows_;
}

int ExeListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(kColumns.size());
}

QVariant ExeListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) {
        return {};
    }
    if (role != Qt::DisplayRole && !isProgressRole(role)) {
        return {};
    }
    // Until the next catch-up the queue may already hold fewer rows than the view knows of.
    const core::ExecutionRow* row = fetchRow(index.row());
    if (row == nullptr) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return toQString(cellText(*row, index.column()));
    }
    if (index.column() != core::execution::kStatus || !row->progress) {
        return {};
    }
    return QVariant::fromValue<qint64>(role == kProgressPositionRole ? row->progress->position
                                                                     : row->progress->total);
}

QVariant ExeListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    return ReportHeaderData(kColumns, section, orientation, role);
}

Qt::ItemFlags ExeListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

CExeListView::CExeListView(const core::TaskQueue& queue, QWidget* parent)
    : ReportListView(kColumns, parent), model_(new ExeListModel(queue, this)) {
    setObjectName(QStringLiteral("executionList"));
    setCellDelegate(new ProgressRowDelegate(this));
    setReportModel(model_);
    fitColumnToTexts(core::execution::kStatus, longestStatusTexts());
}

void CExeListView::RowsChanged() { model_->RowsChanged(); }

} // namespace ui
