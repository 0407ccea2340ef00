// The execution list's window: its columns, the queue's rows as they come and go (also when
// the first row's 状態 changes on the worker thread), and a batch of tens of thousands of rows
// that costs the view one catch-up rather than one per queued folder.
#include "ui/ExeListView.h"

#include "TempTree.h"
#include "core/VimoLibrary.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

using core::CommandId;

class ExeListView : public testing::Test {
protected:
    ExeListView() {
        tree.folder("a");
        tree.folder("b");
        tree.folder("c");
        image->entryCount = 1;
        EXPECT_TRUE(settings::setFieldText(image->entries[0].executionPath, folder("a")));
    }

    std::u16string folder(std::string_view name) const { return tree.path(name) + u"/"; }
    void queueFolder(std::string_view name) {
        queue.QueueFolder(0, CommandId::WF, folder(name), false, core::QueueOrigin::ByHand);
    }
    QAbstractItemModel& model() { return *view->model(); }
    QString cell(int row, int column) {
        return model().data(model().index(row, column)).toString();
    }

    testing_support::TempTree tree;
    core::CVimoLibrary library;
    core::CTempDialog lists;
    std::unique_ptr<settings::SettingsData> image = std::make_unique<settings::SettingsData>();
    ui::CExeListView* viewForHook = nullptr;
    core::CTaskQueue queue{lists, *image, library, hooks(),
                           [] { return core::LocalTime{2026, 5, 17, 10, 15, 30}; }};
    std::unique_ptr<ui::CExeListView> view = makeView();

private:
    core::CTaskQueue::Hooks hooks() {
        core::CTaskQueue::Hooks h;
        h.rowsChanged = [this] {
            if (viewForHook != nullptr) {
                viewForHook->RowsChanged();
            }
        };
        return h;
    }
    std::unique_ptr<ui::CExeListView> makeView() {
        auto made = std::make_unique<ui::CExeListView>(queue);
        viewForHook = made.get();
        return made;
    }
};

TEST_F(ExeListView, ShowsFiveUnsortedColumnsWithOneWholeRowSelected) {
    ASSERT_EQ(view->objectName(), QStringLiteral("executionList"));
    const QStringList headers{QString::fromUtf16(u"日付"), QString::fromUtf16(u"処理名"),
                              QString::fromUtf16(u"情報"), QString::fromUtf16(u"状態"),
                              QString::fromUtf16(u"パス")};
    const int widths[] = {140, 200, 200, 300, 500};
    ASSERT_EQ(model().columnCount(), 5);
    for (int column = 0; column < 5; ++column) {
        EXPECT_EQ(model().headerData(column, Qt::Horizontal).toString(), headers[column]);
        EXPECT_EQ(view->header()->sectionSize(column), widths[column]) << column;
    }
    EXPECT_FALSE(view->isSortingEnabled());
    EXPECT_EQ(view->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(view->selectionBehavior(), QAbstractItemView::SelectRows);
}

TEST_F(ExeListView, QueuedRowsAppearAtTheNextTurnOfTheEventLoop) {
    QAbstractItemModelTester tester(&model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    queueFolder("a");
    queueFolder("b");
    EXPECT_EQ(model().rowCount(), 0); // marked dirty, not yet caught up

    QCoreApplication::processEvents();

    ASSERT_EQ(model().rowCount(), 2);
    EXPECT_EQ(cell(0, core::execution::kDate), QStringLiteral("2026/05/17 10:15:30"));
    EXPECT_EQ(cell(0, core::execution::kName), QString::fromUtf16(u"重複ファイル削除"));
    EXPECT_EQ(cell(0, core::execution::kInfo), QString::fromUtf16(u"フォルダ：a"));
    EXPECT_EQ(cell(0, core::execution::kStatus), QString::fromUtf16(u"処理待ち"));
    EXPECT_EQ(cell(1, core::execution::kPath), ui::toQString(folder("b")));
}

TEST_F(ExeListView, FinishedAndClearedRowsLeaveTheListAndTheSelectionStaysOnItsRow) {
    QAbstractItemModelTester tester(&model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    queueFolder("a");
    queueFolder("b");
    queueFolder("c");
    QCoreApplication::processEvents();
    view->setCurrentIndex(model().index(1, 0));

    queue.TaskDoneMessage();
    QCoreApplication::processEvents();

    ASSERT_EQ(model().rowCount(), 2);
    EXPECT_EQ(cell(0, core::execution::kPath), ui::toQString(folder("b")));
    EXPECT_EQ(cell(0, core::execution::kStatus), QString::fromUtf16(u"処理中"));
    EXPECT_EQ(view->currentIndex().row(), 0);
    EXPECT_TRUE(view->selectionModel()->isRowSelected(0, {}));

    queue.Clear();
    QCoreApplication::processEvents();
    EXPECT_EQ(model().rowCount(), 0);
}

TEST_F(ExeListView, TheFirstRowsStatusFromTheWorkerReachesTheViewInTheUiThread) {
    queueFolder("a");
    QCoreApplication::processEvents();
    EXPECT_EQ(cell(0, core::execution::kStatus), QString::fromUtf16(u"処理待ち"));
    std::vector<QThread*> signalThreads;
    QObject::connect(&model(), &QAbstractItemModel::dataChanged, &model(),
                     [&] { signalThreads.push_back(QThread::currentThread()); });

    std::thread worker([this] { queue.SetFirstRowStatus(u"ファイルを検索中です"); });
    worker.join();
    QCoreApplication::processEvents();

    EXPECT_EQ(cell(0, core::execution::kStatus), QString::fromUtf16(u"ファイルを検索中です"));
    ASSERT_EQ(signalThreads.size(), 1u);
    EXPECT_EQ(signalThreads[0], QCoreApplication::instance()->thread());
}

// Progress reports re-read the first row only: re-reading every row costs the view time in
// proportion to the rows, at every report. Rows that moved in place are all re-read.
TEST_F(ExeListView, InPlaceChangesReReadTheRowsThatChanged) {
    queueFolder("a");
    queueFolder("b");
    QCoreApplication::processEvents();
    QSignalSpy changed(&model(), &QAbstractItemModel::dataChanged);

    queue.SetFirstRowStatus(u"ファイルを検索中です");
    QCoreApplication::processEvents();
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 0);

    // In one turn the first task finishes and another folder is queued: as many rows as before.
    queue.TaskDoneMessage();
    queueFolder("c");
    QCoreApplication::processEvents();
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed[1][1].toModelIndex().row(), 1);
    EXPECT_EQ(cell(0, core::execution::kPath), ui::toQString(folder("b")));
    EXPECT_EQ(cell(1, core::execution::kPath), ui::toQString(folder("c")));
}

// Queueing by hand for 260 folders of 200 subfolders each notifies once per folder.
TEST_F(ExeListView, ABatchOfFiftyThousandRowsIsOneCatchUp) {
    constexpr int kRows = 260 * 200;
    QSignalSpy inserted(&model(), &QAbstractItemModel::rowsInserted);
    for (int row = 0; row < kRows; ++row) {
        queueFolder(row % 2 == 0 ? "a" : "b");
    }
    QCoreApplication::processEvents();

    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), kRows - 1);
    EXPECT_EQ(model().rowCount(), kRows);
    EXPECT_EQ(cell(kRows - 1, core::execution::kPath), ui::toQString(folder("b")));
}

} // namespace
