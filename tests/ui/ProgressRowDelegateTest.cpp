// The count a running task's 状態 ends with, the bar's share of the cell that it makes, and
// the bar's tint on light and dark rows.
#include "ui/ProgressRowDelegate.h"

#include <QColor>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using ui::ProgressCount;

TEST(ProgressCount, IsReadOffTheEndOfTheStatusOnly) {
    struct Case {
        std::u16string_view text;
        std::optional<ProgressCount> count;
    };
    const Case cases[] = {
        {u"ファイルを削除しています 1132/10000", ProgressCount{1132, 10000}},
        {u"X 1/2", ProgressCount{1, 2}},
        {u"X 0/7", ProgressCount{0, 7}},
        {u"X 007/010", ProgressCount{7, 10}},
        {u"X 100000/100000", ProgressCount{100000, 100000}},
        {u"X 9/3", ProgressCount{3, 3}}, // beyond the total: done
        {u" 1/2", ProgressCount{1, 2}},
        // No count to show.
        {u"X 0/0", std::nullopt},
        {u"X 5/0", std::nullopt},
        {u"処理待ち", std::nullopt},
        {u"", std::nullopt},
        {u"設定ファイルを取得中です 120件", std::nullopt},
        // A count inside a name, or digits and slashes that are no count.
        {u"/data/1/2", std::nullopt},
        {u"X 1/2/", std::nullopt},
        {u"/data/a 1/2/：ファイルの削除に失敗しました", std::nullopt},
        {u"X 1/2 ", std::nullopt},
        {u"X a1/2", std::nullopt},
        {u"X 1/2x", std::nullopt},
        {u"X -1/2", std::nullopt},
        {u"X 1/-2", std::nullopt},
        {u"X /2", std::nullopt},
        {u"X 1/", std::nullopt},
        {u"1/2", std::nullopt},
        {u"X １/２", std::nullopt}, // full-width digits are not what the tasks write
        {u"X 1/1234567890123456789", std::nullopt}, // too many digits to be a count
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::StatusProgressCount(c.text), c.count)
            << std::string(ui::toQString(c.text).toUtf8());
    }
}

TEST(ProgressCount, TheBarTakesItsShareOfTheCell) {
    struct Case {
        int cellWidth;
        ProgressCount count;
        int barWidth;
    };
    const Case cases[] = {
        {300, {1, 2}, 150},
        {300, {0, 2}, 0},
        {300, {2, 2}, 300},
        {300, {1, 3}, 100},
        {100, {2, 3}, 66}, // rounded down: full only when done
        {100, {9999, 10000}, 99},
        {100, {5, 2}, 100}, // beyond the total: full
        {0, {1, 2}, 0},
        {100, {1, 0}, 0},
        {1000, {2'000'000'000'000'000'000, 4'000'000'000'000'000'000}, 500}, // no overflow
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::ProgressBarWidth(c.cellWidth, c.count), c.barWidth)
            << c.cellWidth << " " << c.count.position << "/" << c.count.total;
    }
}

// The bar must show against its row and keep the row's text readable: light text on a dark
// theme's rows as well as dark text on light ones.
TEST(ProgressBarColour, ShowsOnTheRowAndKeepsItsTextReadable) {
    struct Case {
        const char* name;
        QColor background;
        QColor highlight;
        QColor text;
        bool selected;
    };
    const QColor blue(48, 140, 198);
    const Case cases[] = {
        {"light", QColor(Qt::white), blue, QColor(Qt::black), false},
        {"light selected", blue, blue, QColor(Qt::white), true},
        {"dark", QColor(30, 30, 30), QColor(42, 130, 218), QColor(Qt::white), false},
        {"dark selected", QColor(42, 130, 218), QColor(42, 130, 218), QColor(Qt::white), true},
    };
    for (const Case& c : cases) {
        const QColor bar = ui::ProgressBarColour(c.background, c.highlight, c.selected);
        EXPECT_NE(bar, c.background) << c.name;
        EXPECT_GE(std::abs(bar.lightness() - c.text.lightness()), 90) << c.name;
    }
}

} // namespace
