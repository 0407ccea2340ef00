// SPDX-License-Identifier: GPL-3.0-or-later
// The bar's share of the cell that a running task's count makes, and the bar's tint on light
// and dark rows. (Where the count comes from: ExeListViewTest.)
#include "ui/ProgressRowDelegate.h"

#include <QColor>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using ui::ProgressCount;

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
