// SPDX-License-Identifier: GPL-3.0-or-later
// The width rules both report lists share: the パス column always reaches the viewport's right
// edge (at any width of the view, when a scroll bar comes, when another column is resized), and
// keeps a minimum width when the other columns leave less, so that the list scrolls sideways.
#include "core/VimoLibrary.h"
#include "ui/ExeListView.h"
#include "ui/LogListView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMainWindow>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kLast = 4;

TEST(ReportList, TheLastColumnFillsWhatTheOthersLeaveDownToItsMinimum) {
    struct Case {
        int viewport;
        int others;
        std::optional<int> width;
    };
    const Case cases[] = {
        {1200, 740, 460},       {841, 740, 101}, {840, 740, 100}, // just the minimum left
        {700, 740, 100},        // less than nothing left: the minimum, the list scrolls
        {0, 740, std::nullopt}, // not laid out yet: the column keeps its width
        {-5, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::FillingLastColumnWidth(c.viewport, c.others, 100), c.width) << c.viewport;
    }
}

int rightEdge(const QTreeView& view) {
    return view.header()->sectionViewportPosition(kLast) + view.header()->sectionSize(kLast);
}

// Rows fill the view once processed: the scroll bar that comes with them narrows the viewport.
void settle() {
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::processEvents();
    }
}

class ReportListLayout : public testing::Test {
protected:
    ReportListLayout() {
        auto* splitter = new QSplitter(Qt::Vertical);
        log = new ui::CLogListView(splitter);
        execution = new ui::CExeListView(queue, splitter);
        window.setCentralWidget(splitter);
    }
    void show(int width) {
        window.resize(width, 500);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
    }
    std::vector<QTreeView*> views() const { return {log, execution}; }

    core::CVimoLibrary library;
    core::CTempDialog lists;
    std::unique_ptr<settings::SettingsData> image = std::make_unique<settings::SettingsData>();
    core::TaskQueue queue{lists, *image, library};
    QMainWindow window;
    ui::CLogListView* log;
    ui::CExeListView* execution;
};

// The main window holds both lists in a splitter; the rule must see the size the splitter
// gives them, not the size a widget has before it is laid out, and follow the window as it
// is made wider or narrower.
TEST_F(ReportListLayout, ThePathColumnReachesTheRightEdgeAsTheWindowIsResized) {
    show(1600);
    for (const int windowWidth : {1600, 1900, 1300}) {
        window.resize(windowWidth, 500);
        settle();
        for (QTreeView* view : views()) {
            EXPECT_GT(view->width(), windowWidth - 40);
            EXPECT_EQ(rightEdge(*view), view->viewport()->width())
                << view->objectName().toStdString() << " " << windowWidth;
            EXPECT_GT(view->header()->sectionSize(kLast), ui::kLastColumnMinimumWidth);
            EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
        }
    }
}

TEST_F(ReportListLayout, ANarrowWindowKeepsThePathColumnsMinimumAndScrolls) {
    show(500);
    for (QTreeView* view : views()) {
        EXPECT_EQ(view->header()->sectionSize(kLast), ui::kLastColumnMinimumWidth)
            << view->objectName().toStdString();
        EXPECT_GT(rightEdge(*view), view->viewport()->width());
        EXPECT_TRUE(view->horizontalScrollBar()->isVisible());
    }
    // Made wide enough again, the column fills and the list no longer scrolls.
    window.resize(1800, 500);
    settle();
    for (QTreeView* view : views()) {
        EXPECT_EQ(rightEdge(*view), view->viewport()->width());
        EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
    }
}

// Without the fit on the viewport's own resize, the vertical scroll bar that comes with the rows
// would push the last column's end out of sight, and its going would leave a band.
TEST_F(ReportListLayout, ThePathColumnFollowsTheVerticalScrollBar) {
    show(1400);
    const int withoutScrollBar = log->viewport()->width();
    for (int row = 0; row < 200; ++row) {
        log->Log().InsertTop({u"2026/05/17 10:15:30", u"エラー", u"", u"", u"/data/"});
    }
    settle();
    ASSERT_TRUE(log->verticalScrollBar()->isVisible());
    ASSERT_LT(log->viewport()->width(), withoutScrollBar);
    EXPECT_EQ(rightEdge(*log), log->viewport()->width());

    log->Log().Clear();
    settle();
    ASSERT_EQ(log->viewport()->width(), withoutScrollBar);
    EXPECT_EQ(rightEdge(*log), withoutScrollBar);
}

TEST_F(ReportListLayout, ResizingAColumnByHandKeepsTheRowsReachingTheRightEdge) {
    show(1600);
    QHeaderView& header = *execution->header();
    const int pathWidth = header.sectionSize(kLast);

    // Another column made wider: the path column gives up as much.
    header.resizeSection(core::execution::kInfo, header.sectionSize(core::execution::kInfo) + 50);
    EXPECT_EQ(header.sectionSize(kLast), pathWidth - 50);
    EXPECT_EQ(rightEdge(*execution), execution->viewport()->width());

    // The path column itself: not narrower than the right edge, but wider, and the list scrolls.
    header.resizeSection(kLast, 40);
    EXPECT_EQ(rightEdge(*execution), execution->viewport()->width());
    header.resizeSection(kLast, pathWidth + 300);
    EXPECT_EQ(header.sectionSize(kLast), pathWidth + 300);
}

// A column that reaches past the viewport's right edge cuts its text there: such a cell shows its
// whole text as a tooltip, as a cell its own column cuts does.
TEST_F(ReportListLayout, TextTheViewsEdgeCutsShowsWholeAsATooltip) {
    const std::u16string info = u"フォルダ：abcdefgh";
    log->Log().InsertTop({u"2026/05/17 10:15:30", u"エラー", info, u"", u"/data/"});
    struct Case {
        int windowWidth;
        bool cut; // the 情報 column, which starts at 340, ends past the viewport's edge
    };
    for (const Case c : {Case{1600, false}, Case{400, true}}) {
        show(c.windowWidth);
        const QModelIndex cell = log->model()->index(0, core::resultlog::kInfo);
        ASSERT_EQ(log->header()->sectionPosition(core::resultlog::kInfo), 340);
        EXPECT_EQ(log->cellToolTip(cell), c.cut ? ui::toQString(info) : QString()) << c.windowWidth;
    }
}

// Shift+F10 asks a list for its current row's menu as the Menu key does; the window system sends
// the Menu key's request to the focused list at the middle of its current cell. Either reaches a
// list's row menu on the current row.
TEST_F(ReportListLayout, ShiftF10AndTheMenuKeyAskForTheCurrentRowsMenu) {
    for (int row = 0; row < 5; ++row) {
        log->Log().InsertTop({u"2026/05/17 10:15:30", u"エラー", u"", u"", u"/data/"});
    }
    show(1200);
    log->setContextMenuPolicy(Qt::CustomContextMenu);
    std::vector<int> asked;
    QObject::connect(log, &QWidget::customContextMenuRequested, log,
                     [&](const QPoint& at) { asked.push_back(log->indexAt(at).row()); });
    const auto menuKey = [&] {
        const QPoint at = log->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent request(QContextMenuEvent::Keyboard, at, log->mapToGlobal(at));
        QCoreApplication::sendEvent(log, &request);
    };
    log->setCurrentIndex(log->model()->index(3, 0));
    QTest::keyClick(log, Qt::Key_F10, Qt::ShiftModifier);
    menuKey();
    QTest::keyClick(log, Qt::Key_F10); // F10 alone is no menu key
    EXPECT_EQ(asked, (std::vector<int>{3, 3}));
}

} // namespace
