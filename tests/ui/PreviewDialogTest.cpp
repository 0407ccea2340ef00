// SPDX-License-Identifier: GPL-3.0-or-later
// The two review dialogs: 実行前に確認 (its rows, groups, ticks, heading, sorting and Space) and
// 元に戻す's question (its count and size, and its lists that scroll), and how both open within
// their screen. The tests named ...OpensWithinItsScreen run again at a scale of 2 on a 1280x900
// and a 2560x1600 screen (tests/ui/CMakeLists.txt).
#include "ui/PreviewDialog.h"

#include "platform/QtText.h"
#include "ui/ScreenFit.h"
#include "ui/SizeText.h"
#include "ui/UndoQuestion.h"

#include <QApplication>
#include <QHeaderView>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using commands::PreviewItem;
using platform::toQString;
using ui::PreviewDialog;

// Texts compared as UTF-8, which a failure prints readably.
std::string utf8(const QString& text) { return text.toStdString(); }
std::string utf8(std::u16string_view text) { return toQString(text).toStdString(); }

PreviewItem deletion(std::u16string path, std::uint64_t size, bool intoTrash,
                     core::CommandId command, std::u16string kept = {}) {
    PreviewItem item;
    item.path = std::move(path);
    item.kept = std::move(kept);
    item.size = size;
    item.intoTrash = intoTrash;
    item.command = command;
    return item;
}

PreviewItem emptyFolder(std::u16string path, core::CommandId command) {
    PreviewItem item = deletion(std::move(path), 0, false, command);
    item.folder = true;
    return item;
}

PreviewItem move(std::u16string path, std::u16string destination, std::uint64_t size) {
    PreviewItem item;
    item.action = PreviewItem::Action::Move;
    item.path = std::move(path);
    item.destination = std::move(destination);
    item.size = size;
    item.command = core::CommandId::TR;
    return item;
}

// Two duplicates of a.jpg and one of b.png into the trash, a file deleted for good, an empty
// folder and a move.
std::vector<PreviewItem> sampleItems() {
    return {
        deletion(u"/w/p/a (1).jpg", 3'482'113, true, core::CommandId::WF, u"/w/p/a.jpg"),
        deletion(u"/w/p/a - コピー.jpg", 3'482'113, true, core::CommandId::WF, u"/w/p/a.jpg"),
        deletion(u"/w/p/z/b.png", 900, true, core::CommandId::WF, u"/w/p/b.png"),
        deletion(u"/w/old.tmp", 10'240, false, core::CommandId::EX),
        emptyFolder(u"/w/empty", core::CommandId::EM),
        move(u"/w/d/live.mp3", u"/music/live.mp3", 8'304'220),
    };
}

// Every row, parents before their children, in the list's order.
std::vector<QTreeWidgetItem*> allRows(const QTreeWidget& list) {
    std::vector<QTreeWidgetItem*> rows;
    for (int top = 0; top < list.topLevelItemCount(); ++top) {
        QTreeWidgetItem* row = list.topLevelItem(top);
        rows.push_back(row);
        for (int child = 0; child < row->childCount(); ++child) {
            rows.push_back(row->child(child));
        }
    }
    return rows;
}

QTreeWidgetItem* rowOf(const QTreeWidget& list, std::u16string_view path) {
    for (QTreeWidgetItem* row : allRows(list)) {
        if (row->text(PreviewDialog::kPathColumn) == toQString(path)) {
            return row;
        }
    }
    ADD_FAILURE() << "no row for " << utf8(path);
    return nullptr;
}

std::vector<std::string> topLevelPaths(const QTreeWidget& list) {
    std::vector<std::string> paths;
    for (int top = 0; top < list.topLevelItemCount(); ++top) {
        paths.push_back(utf8(list.topLevelItem(top)->text(PreviewDialog::kPathColumn)));
    }
    return paths;
}

TEST(SizeText, CountsAndSizesReadAsAPersonReadsThem) {
    const struct {
        std::uint64_t bytes;
        std::u16string_view readable;
    } cases[] = {
        {0, u"0 バイト"},           {1023, u"1,023 バイト"},
        {1024, u"1.0 KB"},          {102'359, u"100 KB"}, // 99.96 KB rounds to a whole number
        {1'048'063, u"1,023 KB"}, // 1,023.5 KB would show as 1,024: it takes the next unit
        {1'048'064, u"1.0 MB"},     {3'482'113, u"3.3 MB"},
        {3'435'973'837, u"3.2 GB"}, {5'497'558'138'880, u"5.0 TB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8(ui::ReadableSize(c.bytes)), utf8(c.readable)) << c.bytes;
    }
    EXPECT_EQ(utf8(ui::GroupedCount(12'004)), "12,004");
    EXPECT_EQ(utf8(ui::ExactSize(3'482'113)), "3,482,113 バイト");
}

// Each item says what happens to it and why; each duplicate hangs under the file that stays,
// which is no item itself.
TEST(PreviewDialog, ShowsEachItemsActionSizeAndReasonWithDuplicatesUnderTheKeptFile) {
    PreviewDialog dialog(sampleItems());
    const QTreeWidget& list = *dialog.list();
    const struct {
        std::u16string_view path;
        std::u16string_view action;
        std::u16string_view size;
        std::u16string_view reason;
    } rows[] = {
        {u"/w/p/a.jpg", u"残す", u"計 6.6 MB", u"このファイルは残ります（同じ内容のファイル 2件）"},
        {u"/w/p/a (1).jpg", u"ゴミ箱へ", u"3.3 MB", u"同じ内容：/w/p/a.jpg"},
        {u"/w/p/z/b.png", u"ゴミ箱へ", u"900 バイト", u"同じ内容：/w/p/b.png"},
        {u"/w/old.tmp", u"削除", u"10.0 KB", u"登録されていない拡張子"},
        {u"/w/empty", u"削除", u"", u"空のフォルダ"},
        {u"/w/d/live.mp3", u"移動", u"7.9 MB", u"移動先：/music/live.mp3"},
    };
    for (const auto& expected : rows) {
        const QTreeWidgetItem* row = rowOf(list, expected.path);
        ASSERT_NE(row, nullptr);
        const std::string path = utf8(expected.path);
        EXPECT_EQ(utf8(row->text(PreviewDialog::kActionColumn)), utf8(expected.action)) << path;
        EXPECT_EQ(utf8(row->text(PreviewDialog::kSizeColumn)), utf8(expected.size)) << path;
        EXPECT_EQ(utf8(row->text(PreviewDialog::kReasonColumn)), utf8(expected.reason)) << path;
    }
    EXPECT_EQ(utf8(rowOf(list, u"/w/p/a (1).jpg")->toolTip(PreviewDialog::kSizeColumn)),
              "3,482,113 バイト");

    EXPECT_EQ(list.topLevelItemCount(), 5); // two kept files, three items of their own
    const QTreeWidgetItem* kept = rowOf(list, u"/w/p/a.jpg");
    ASSERT_EQ(kept->childCount(), 2);
    EXPECT_EQ(dialog.itemOf(*kept), nullptr);
    for (int child = 0; child < kept->childCount(); ++child) {
        ASSERT_NE(dialog.itemOf(*kept->child(child)), nullptr);
        EXPECT_EQ(dialog.itemOf(*kept->child(child))->kept, u"/w/p/a.jpg");
    }
    EXPECT_EQ(rowOf(list, u"/w/p/b.png")->childCount(), 1);
}

// The heading counts what goes per action, and follows the ticks: of one row, of a group (its
// kept file's box), of all rows. The run gets the ticked items, never a kept file.
TEST(PreviewDialog, TheHeadingAndTheRunFollowTheTicksOfRowsAndGroups) {
    PreviewDialog dialog(sampleItems());
    QTreeWidget& list = *dialog.list();
    EXPECT_EQ(utf8(dialog.Heading()), utf8(u"3件　6.6 MB をゴミ箱へ\n"
                                           u"2件　10.0 KB を削除\n"
                                           u"1件　7.9 MB を移動"));

    rowOf(list, u"/w/p/a.jpg")->setCheckState(PreviewDialog::kActionColumn, Qt::Unchecked);
    EXPECT_EQ(rowOf(list, u"/w/p/a (1).jpg")->checkState(PreviewDialog::kActionColumn),
              Qt::Unchecked);
    rowOf(list, u"/w/empty")->setCheckState(PreviewDialog::kActionColumn, Qt::Unchecked);
    EXPECT_EQ(utf8(dialog.Heading()), utf8(u"1件　900 バイト をゴミ箱へ\n"
                                           u"1件　10.0 KB を削除\n"
                                           u"1件　7.9 MB を移動\n"
                                           u"チェックを外した3件はそのまま残ります"));
    EXPECT_EQ(dialog.Ticked(),
              (core::CCmnFunc::ItemSet{u"/w/p/z/b.png", u"/w/old.tmp", u"/w/d/live.mp3"}));

    // A member ticked again leaves its group part ticked.
    rowOf(list, u"/w/p/a (1).jpg")->setCheckState(PreviewDialog::kActionColumn, Qt::Checked);
    EXPECT_EQ(rowOf(list, u"/w/p/a.jpg")->checkState(PreviewDialog::kActionColumn),
              Qt::PartiallyChecked);
    EXPECT_TRUE(dialog.Ticked().contains(u"/w/p/a (1).jpg"));

    dialog.findChild<QPushButton*>(QStringLiteral("previewUntickAll"))->click();
    EXPECT_TRUE(dialog.Ticked().empty());
    EXPECT_EQ(utf8(dialog.Heading()), utf8(u"0件　0 バイト をゴミ箱へ\n"
                                           u"0件　0 バイト を削除\n"
                                           u"0件　0 バイト を移動\n"
                                           u"チェックを外した6件はそのまま残ります"));
    dialog.findChild<QPushButton*>(QStringLiteral("previewTickAll"))->click();
    EXPECT_EQ(dialog.Ticked().size(), 6u);
}

// A click on a column's header sorts by it; sizes sort as numbers (900 バイト below 10.0 KB),
// a kept file by what its duplicates take together.
TEST(PreviewDialog, AHeaderClickSortsSizesAsNumbers) {
    PreviewDialog dialog(sampleItems());
    dialog.show();
    QTreeWidget& list = *dialog.list();
    EXPECT_EQ(topLevelPaths(list),
              (std::vector<std::string>{"/w/d/live.mp3", "/w/empty", "/w/old.tmp", "/w/p/a.jpg",
                                        "/w/p/b.png"}));
    QHeaderView& header = *list.header();
    const QPoint sizeSection(header.sectionViewportPosition(PreviewDialog::kSizeColumn) +
                                 header.sectionSize(PreviewDialog::kSizeColumn) / 2,
                             header.height() / 2);
    QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, sizeSection);
    ASSERT_EQ(list.sortColumn(), PreviewDialog::kSizeColumn);
    if (header.sortIndicatorOrder() == Qt::DescendingOrder) {
        QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, sizeSection);
    }
    EXPECT_EQ(topLevelPaths(list), (std::vector<std::string>{"/w/empty", "/w/p/b.png", "/w/old.tmp",
                                                             "/w/p/a.jpg", "/w/d/live.mp3"}));
}

// Space ticks all selected rows when one of them is unticked, and unticks them all when all are
// ticked; a selected kept file takes its duplicates along.
TEST(PreviewDialog, SpaceTogglesTheSelectedRows) {
    PreviewDialog dialog(sampleItems());
    QTreeWidget& list = *dialog.list();
    QTreeWidgetItem* old = rowOf(list, u"/w/old.tmp");
    QTreeWidgetItem* live = rowOf(list, u"/w/d/live.mp3");
    QTreeWidgetItem* kept = rowOf(list, u"/w/p/a.jpg");
    old->setCheckState(PreviewDialog::kActionColumn, Qt::Unchecked);
    list.clearSelection();
    for (QTreeWidgetItem* row : {old, live, kept}) {
        row->setSelected(true);
    }
    const auto ticks = [&] {
        std::vector<Qt::CheckState> states;
        for (QTreeWidgetItem* row : {old, live, kept->child(0), kept->child(1)}) {
            states.push_back(row->checkState(PreviewDialog::kActionColumn));
        }
        return states;
    };
    QTest::keyClick(&list, Qt::Key_Space);
    EXPECT_EQ(ticks(), std::vector<Qt::CheckState>(4, Qt::Checked));
    QTest::keyClick(&list, Qt::Key_Space);
    EXPECT_EQ(ticks(), std::vector<Qt::CheckState>(4, Qt::Unchecked));
    EXPECT_EQ(dialog.Ticked(), (core::CCmnFunc::ItemSet{u"/w/p/z/b.png", u"/w/empty"}));
}

TEST(ScreenFit, AWindowIsCutToTheRoomOfItsScreenAndPlacedInsideIt) {
    const QRect second(1920, 0, 1280, 800); // a second screen, right of the first
    const QSize room = ui::RoomFor(second);
    const struct {
        QSize wanted;
        QRect over;
        QSize size;
    } cases[] = {
        {{900, 480}, {}, {900, 480}},                    // fits: as wanted
        {{900, 1704}, {}, {900, room.height()}},         // too high
        {{3000, 480}, {}, {room.width(), 480}},          // too wide
        {{900, 480}, {2900, 600, 600, 400}, {900, 480}}, // over a parent near the edge
        {{900, 480}, {0, 0, 400, 300}, {900, 480}},      // over a parent on another screen
    };
    for (const auto& c : cases) {
        const QRect placed = ui::FittedGeometry(c.wanted, c.over, second);
        EXPECT_EQ(placed.size(), c.size) << c.wanted.width() << "x" << c.wanted.height();
        const int side = ui::kFrameAllowance.width() / 2;
        const QRect framed =
            placed.marginsAdded(QMargins(side, ui::kFrameAllowance.height() - side, side, side));
        EXPECT_TRUE(second.contains(framed)) << c.wanted.width() << "x" << c.wanted.height();
    }
}

// What the question counts; the lines themselves are in the list.
TEST(UndoQuestion, SaysHowManyItemsComeBackAndHowLarge) {
    ui::UndoQuestion question;
    question.comeBack = {u"ゴミ箱から戻す：/w/b.txt", u"ゴミ箱から戻す：/w/c.txt"};
    question.comeBackBytes = 8'192;
    EXPECT_EQ(utf8(ui::UndoQuestionHeading(question)),
              utf8(u"次の項目を元に戻します。よろしいですか？\n元に戻す項目：2件　8.0 KB"));
    EXPECT_TRUE(ui::UndoLostHeading(question).empty());
    question.lost = std::vector<std::u16string>(1'200, u"完全に削除済み（戻せません）：/w/x");
    EXPECT_EQ(utf8(ui::UndoLostHeading(question)),
              utf8(u"完全に削除した1,200件は元に戻せません。"));
}

std::vector<std::u16string> numberedLines(std::u16string_view prefix, int count) {
    std::vector<std::u16string> lines;
    for (int i = 0; i < count; ++i) {
        lines.push_back(std::u16string(prefix) + QString::number(i).toStdU16String());
    }
    return lines;
}

// However many items, the whole question, its buttons included, lies within the part of the
// screen windows may use; a few items show without scrolling, many scroll.
TEST(UndoQuestion, OpensWithinItsScreen) {
    const struct {
        int comeBack;
        int lost;
    } cases[] = {{2, 0}, {5'000, 0}, {3'000, 2'000}};
    for (const auto& c : cases) {
        ui::UndoQuestion question;
        question.comeBack = numberedLines(u"ゴミ箱から戻す：/home/hanako/写真/IMG_", c.comeBack);
        question.lost = numberedLines(u"完全に削除済み（戻せません）：/home/hanako/tmp/", c.lost);
        ui::UndoQuestionDialog dialog(question);
        dialog.show();
        QCoreApplication::processEvents();
        const QRect available = dialog.screen()->availableGeometry();
        EXPECT_TRUE(available.contains(dialog.frameGeometry()))
            << c.comeBack << ": " << dialog.frameGeometry().height() << " in "
            << available.height();
        const QWidget* no = dialog.findChild<QWidget*>(QStringLiteral("undoNo"));
        ASSERT_NE(no, nullptr);
        EXPECT_TRUE(available.contains(QRect(no->mapToGlobal(QPoint(0, 0)), no->size())));
        const bool scrolls = dialog.comeBackList()->verticalScrollBar()->maximum() > 0;
        EXPECT_EQ(scrolls, c.comeBack > 12) << c.comeBack;
        EXPECT_EQ(dialog.lostList() != nullptr, c.lost > 0);
        dialog.close();
    }
}

TEST(PreviewDialog, OpensWithinItsScreen) {
    std::vector<PreviewItem> items;
    for (int i = 0; i < 2'000; ++i) {
        items.push_back(
            deletion(u"/home/hanako/写真/IMG_" + QString::number(i).toStdU16String() + u".jpg",
                     2'000'000, true, core::CommandId::PK));
    }
    PreviewDialog dialog(items);
    dialog.show();
    QCoreApplication::processEvents();
    const QRect available = dialog.screen()->availableGeometry();
    // The scale factor of a run at 200 % took effect (tests/ui/CMakeLists.txt).
    EXPECT_DOUBLE_EQ(dialog.screen()->devicePixelRatio(),
                     qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble());
    EXPECT_TRUE(available.contains(dialog.frameGeometry()));
    const QSize preferred(900, 480);
    if (ui::RoomFor(available).expandedTo(preferred) == ui::RoomFor(available)) {
        EXPECT_EQ(dialog.size(), preferred) << "today's size where it fits";
    }
}

} // namespace
