// SPDX-License-Identifier: GPL-3.0-or-later
// The execution list's window: its columns, the queue's rows as they come and go (also when
// the first row's 状態 changes on the worker thread), a batch of tens of thousands of rows
// that costs the view one catch-up rather than one per queued folder, the running task's
// progress bar behind its 状態, drawn from the count beside the text, and 状態 texts that show
// whole or, when cut, as a tooltip.
#include "ui/ExeListView.h"

#include "TempTree.h"
#include "core/TaskProgress.h"
#include "core/VimoLibrary.h"
#include "ui/ProgressRowDelegate.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QToolTip>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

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
    core::TaskQueue queue{lists, *image, library, hooks(),
                          [] { return core::LocalTime{2026, 5, 17, 10, 15, 30}; }};
    std::unique_ptr<ui::CExeListView> view = makeView();

private:
    core::TaskQueue::Hooks hooks() {
        core::TaskQueue::Hooks h;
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
    // The 状態 column is at least as wide, and wider when its longest texts need it.
    const int widths[] = {140, 200, 200, 300, 500};
    ASSERT_EQ(model().columnCount(), 5);
    for (int column = 0; column < 5; ++column) {
        EXPECT_EQ(model().headerData(column, Qt::Horizontal).toString(), headers[column]);
        if (column == core::execution::kStatus) {
            EXPECT_GE(view->header()->sectionSize(column), widths[column]);
        } else {
            EXPECT_EQ(view->header()->sectionSize(column), widths[column]) << column;
        }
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

// The text and its count as numbers, which the model gives on the 状態 cell alone.
TEST_F(ExeListView, TheFirstRowsStatusFromTheWorkerReachesTheViewInTheUiThread) {
    queueFolder("a");
    queueFolder("b");
    QCoreApplication::processEvents();
    EXPECT_EQ(cell(0, core::execution::kStatus), QString::fromUtf16(u"処理待ち"));
    EXPECT_EQ(ui::CellProgressCount(model().index(0, core::execution::kStatus)), std::nullopt);
    std::vector<QThread*> signalThreads;
    QObject::connect(&model(), &QAbstractItemModel::dataChanged, &model(),
                     [&] { signalThreads.push_back(QThread::currentThread()); });

    std::thread worker([this] {
        queue.SetFirstRowStatus(u"ファイルを削除しています 3/40", core::ProgressCount{3, 40});
    });
    worker.join();
    QCoreApplication::processEvents();

    EXPECT_EQ(cell(0, core::execution::kStatus),
              QString::fromUtf16(u"ファイルを削除しています 3/40"));
    EXPECT_EQ(ui::CellProgressCount(model().index(0, core::execution::kStatus)),
              (core::ProgressCount{3, 40}));
    for (const auto& [row, column] :
         {std::pair{0, core::execution::kPath}, std::pair{1, core::execution::kStatus}}) {
        EXPECT_EQ(ui::CellProgressCount(model().index(row, column)), std::nullopt)
            << row << " " << column;
    }
    ASSERT_EQ(signalThreads.size(), 1u);
    EXPECT_EQ(signalThreads[0], QCoreApplication::instance()->thread());

    // A text without a count takes the count away.
    queue.SetFirstRowStatus(u"処理を中断しています");
    QCoreApplication::processEvents();
    EXPECT_EQ(ui::CellProgressCount(model().index(0, core::execution::kStatus)), std::nullopt);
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

// The list as the program draws it, shown on its own; pixels are read off the viewport.
class ExeListDrawing : public ExeListView {
protected:
    ExeListDrawing() {
        view->resize(1400, 300);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        queueFolder("a");
        queueFolder("b");
        QCoreApplication::processEvents();
    }
    void showStatus(std::u16string_view status,
                    std::optional<core::ProgressCount> count = std::nullopt) {
        queue.SetFirstRowStatus(status, count);
        QCoreApplication::processEvents();
    }
    QRect statusCell() const {
        return view->visualRect(view->model()->index(0, core::execution::kStatus));
    }
    // The colour at a share of the 状態 cell's width, on its middle line.
    QColor at(const QImage& picture, double share) const {
        const QRect cell = statusCell();
        return picture.pixelColor(cell.left() + static_cast<int>(cell.width() * share),
                                  cell.center().y());
    }
    QImage drawn() const { return view->viewport()->grab().toImage(); }
    QPalette::ColorGroup group() const {
        return view->isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    }
    QColor colour(QPalette::ColorRole role) const { return view->palette().color(group(), role); }
};

// "X 1/2" is short: at a quarter and three quarters of the cell there is no text, only the bar
// (half the cell) and the row's background.
TEST_F(ExeListDrawing, ARunningTaskWithACountShowsItsShareAsABarBehindTheText) {
    const QColor base = colour(QPalette::Base);
    const QColor bar = ui::ProgressBarColour(base, colour(QPalette::Highlight), false);
    ASSERT_NE(bar, base);

    showStatus(u"X 1/2", core::ProgressCount{1, 2});
    QImage picture = drawn();
    EXPECT_EQ(at(picture, 0.25), bar);
    EXPECT_EQ(at(picture, 0.75), base);
    // The bar fills the cell's height and stays in its cell: on the row's top line (above the
    // texts) the next column shows the background, as does the next row.
    const QRect path = view->visualRect(view->model()->index(0, core::execution::kPath));
    EXPECT_EQ(picture.pixelColor(statusCell().left() + statusCell().width() / 4, path.top()), bar);
    EXPECT_EQ(picture.pixelColor(path.left() + path.width() / 4, path.top()), base);
    EXPECT_EQ(picture.pixelColor(statusCell().left() + statusCell().width() / 4,
                                 statusCell().bottom() + statusCell().height() / 2),
              base);

    // The bar comes from the count beside the text, never from the text: no count, no bar (not
    // even near the cell's end, past the texts), also under a text that ends like one.
    struct Case {
        std::u16string_view status;
        std::optional<core::ProgressCount> count;
        bool barShown;
    };
    const Case cases[] = {
        {u"X 1/2", std::nullopt, false},
        {u"X 0/0", core::ProgressCount{0, 0}, false},
        {u"処理中", std::nullopt, false},
        {u"設定ファイルを取得中です 5件", std::nullopt, false},
        {u"X", core::ProgressCount{1, 2}, true},
    };
    for (const Case& c : cases) {
        showStatus(c.status, c.count);
        picture = drawn();
        EXPECT_EQ(at(picture, 0.25) == bar, c.barShown) << ui::toQString(c.status).toStdString();
        EXPECT_EQ(at(picture, 0.9), base) << ui::toQString(c.status).toStdString();
    }
}

// A full bar under a long text: the text is drawn on top, in the row's text colour.
TEST_F(ExeListDrawing, TheTextIsDrawnOverTheBar) {
    const QColor bar =
        ui::ProgressBarColour(colour(QPalette::Base), colour(QPalette::Highlight), false);
    showStatus(u"ファイルを削除しています 10000/10000", core::ProgressCount{10000, 10000});
    const QImage picture = drawn();
    const QRect cell = statusCell();
    int barPixels = 0;
    int textPixels = 0;
    for (int x = cell.left(); x < cell.left() + cell.width() / 2; ++x) {
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            const QColor pixel = picture.pixelColor(x, y);
            barPixels += pixel == bar ? 1 : 0;
            // Anti-aliased glyphs mix the text colour into the bar: darker than it.
            textPixels += pixel.lightness() < bar.lightness() - 60 ? 1 : 0;
        }
    }
    EXPECT_GT(barPixels, 0);
    EXPECT_GT(textPixels, 0);
}

// Without the keyboard focus, so that no focus frame lies over the row.
TEST_F(ExeListDrawing, OnASelectedRowTheBarIsATintOfTheHighlight) {
    view->setCurrentIndex(model().index(0, 0));
    view->clearFocus();
    ASSERT_TRUE(view->selectionModel()->isRowSelected(0, {}));
    showStatus(u"X 1/2", core::ProgressCount{1, 2});
    const QImage picture = drawn();
    const QColor highlight = colour(QPalette::Highlight);
    EXPECT_EQ(at(picture, 0.75), highlight);
    EXPECT_EQ(at(picture, 0.25), ui::ProgressBarColour(highlight, highlight, true));
    EXPECT_NE(at(picture, 0.25), highlight);
}

// Every 状態 the running task can show fits the column; one that a narrowed column cuts shows
// whole as the cell's tooltip, which a text that fits does not have.
TEST_F(ExeListDrawing, StatusTextsShowWholeOrAsATooltip) {
    const QString longest[] = {
        QString::fromUtf16(u"ファイルを削除しています 100000/100000"),
        ui::toQString(core::ProgressText(core::phase::kCheckingSizes, 100000, 100000)),
        ui::toQString(core::ProgressText(core::phase::kReadingListFile, 0, 100000)),
        QString::fromUtf16(u"処理を中断しています"),
    };
    const QModelIndex status = model().index(0, core::execution::kStatus);
    for (const QString& text : longest) {
        showStatus(ui::toU16View(text));
        ASSERT_EQ(status.data().toString(), text);
        EXPECT_GE(view->columnWidth(core::execution::kStatus),
                  view->fontMetrics().horizontalAdvance(text));
        EXPECT_EQ(view->cellToolTip(status), QString()) << text.toStdString();
    }

    // The tooltip as the viewport gets it: none over a cell that fits, the whole text over a
    // cut one.
    const auto toolTipAt = [this](const QModelIndex& index) {
        const QPoint point = view->visualRect(index).center();
        QHelpEvent event(QEvent::ToolTip, point, view->viewport()->mapToGlobal(point));
        QApplication::sendEvent(view->viewport(), &event);
        return QToolTip::text();
    };
    EXPECT_EQ(toolTipAt(model().index(0, core::execution::kDate)), QString());

    const QString text = longest[0];
    showStatus(ui::toU16View(text));
    view->setColumnWidth(core::execution::kStatus, 120);
    EXPECT_EQ(view->cellToolTip(status), text);
    EXPECT_EQ(toolTipAt(status), text);
}

// The column's width comes from the font's measure of the text and the style's margins: at that
// width the style must draw the longest status exactly as in a wider column, not cut.
TEST_F(ExeListDrawing, TheLongestStatusIsDrawnWholeInItsColumn) {
    const QString text =
        ui::toQString(core::ProgressText(core::phase::kCheckingSizes, 100000, 100000));
    showStatus(ui::toU16View(text));
    const int width = view->columnWidth(core::execution::kStatus);
    const auto statusImage = [this](int columnWidth, int cropWidth) {
        view->setColumnWidth(core::execution::kStatus, columnWidth);
        return drawn().copy(
            QRect(statusCell().left(), statusCell().top(), cropWidth, statusCell().height()));
    };
    const QImage wider = statusImage(width + 60, width);
    EXPECT_EQ(statusImage(width, width), wider);
}

} // namespace
