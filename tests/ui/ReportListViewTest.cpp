// The width rule both report lists share: at first show the パス column takes what the client
// area leaves after the frame, the vertical scroll bar and the other columns.
#include "core/VimoLibrary.h"
#include "ui/ExeListView.h"
#include "ui/LogListView.h"

#include <QHeaderView>
#include <QMainWindow>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

constexpr ui::ReportColumn kColumns[] = {{u"a", 140}, {u"b", 200}, {u"c", 200}, {u"d", 500}};

TEST(ReportList, TheLastColumnFillsWhatTheOthersLeave) {
    struct Case {
        int client;
        int frame;
        int scrollBar;
        std::optional<int> width;
    };
    const Case cases[] = {
        {1200, 1, 17, 1200 - 2 - 17 - 540}, {560, 1, 17, 1}, // the last pixel left
        {559, 1, 17, std::nullopt}, // nothing left: the column keeps its width
        {0, 1, 17, std::nullopt},           {-5, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::FillingLastColumnWidth(c.client, c.frame, c.scrollBar, kColumns), c.width)
            << c.client;
    }
}

int fillingWidth(const QTreeView& view, int otherColumns) {
    return view.width() - 2 * view.frameWidth() -
           view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                     view.verticalScrollBar()) -
           otherColumns;
}

// The main window holds both lists in a splitter; the rule must see the size the splitter
// gives them, not the size a widget has before it is laid out.
TEST(ReportList, ThePathColumnFillsBothListsInTheMainWindowsSplitter) {
    core::CVimoLibrary library;
    core::CTempDialog lists;
    auto image = std::make_unique<settings::SettingsData>();
    core::CTaskQueue queue(lists, *image, library);

    for (const int windowWidth : {1600, 700}) {
        QMainWindow window;
        auto* splitter = new QSplitter(Qt::Vertical);
        auto* log = new ui::CLogListView(splitter);
        auto* execution = new ui::CExeListView(queue, splitter);
        window.setCentralWidget(splitter);
        window.resize(windowWidth, 500);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        const int logWidth = fillingWidth(*log, 740);
        const int executionWidth = fillingWidth(*execution, 840);
        EXPECT_EQ(log->header()->sectionSize(4), logWidth > 0 ? logWidth : 500) << windowWidth;
        EXPECT_EQ(execution->header()->sectionSize(4), executionWidth > 0 ? executionWidth : 500)
            << windowWidth;
        EXPECT_GT(log->width(), windowWidth - 40);
    }
}

} // namespace
