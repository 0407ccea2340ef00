// SPDX-License-Identifier: GPL-3.0-or-later
// The rule that keeps windows on their screen's available area, on rectangles alone: designed
// sizes kept where they fit, frame and all; too long sides shortened around their centre, never
// below the minimum; the window moved onto the area, its top left first.
#include "ui/dialogs/WindowGeometry.h"

#include <gtest/gtest.h>
#include <string>

namespace ui::dialogs {
namespace {

// Checks FittedWindowGeometry with plain rectangles, so no window or screen is needed. A table
// drives the framed cases: each row gives a wanted rectangle, a minimum size and an available
// area, and the result is compared with a rectangle worked out by hand. A second test repeats the
// idea with empty margins. The text form of a rectangle made here goes into the failure message of
// a row.
std::string describe(const QRect& rect) {
    return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " +
           std::to_string(rect.width()) + "x" + std::to_string(rect.height());
}

TEST(WindowGeometry, AWindowKeepsWhatFitsAndIsShortenedAndMovedOntoTheAreaWhereItDoesNot) {
    // Left 4, top 30, right 4, bottom 4: a 640x450 area leaves 632x416 for the window itself,
    // starting at (4, 30).
    const QMargins frame(4, 30, 4, 4);
    const QSize noMinimum(0, 0);
    struct Case {
        const char* what;
        QRect wanted;
        QSize minimum;
        QRect available;
        QRect fitted;
    };
    // Shortening comes before moving. For -60,-55 760x560 the centre is (320, 225), so 632x416
    // around it starts at (4, 17), and the top is then moved down to 30. A window that only hangs
    // over is pushed back: x = 640 - 4 - 300 = 336 and y = 450 - 4 - 200 = 246.
    const Case cases[] = {
        {"the main window on a 1280x900 screen",
         {90, 130, 1100, 640},
         noMinimum,
         {0, 0, 1280, 900},
         {90, 130, 1100, 640}},
        {"just fits, frame and all",
         {4, 30, 1272, 866},
         noMinimum,
         {0, 0, 1280, 900},
         {4, 30, 1272, 866}},
        {"the main window at 2x on a 1280x900 screen: both sides shortened",
         {0, 0, 1100, 640},
         noMinimum,
         {0, 0, 640, 450},
         {4, 30, 632, 416}},
        {"機能設定 centred over its owner: shortened around its centre",
         {-60, -55, 760, 560},
         noMinimum,
         {0, 0, 640, 450},
         {4, 30, 632, 416}},
        {"too wide only: the height stays",
         {100, 50, 900, 300},
         noMinimum,
         {0, 0, 640, 450},
         {4, 50, 632, 300}},
        {"fits but hangs over the right and bottom edges: moved only",
         {500, 300, 300, 200},
         noMinimum,
         {0, 0, 640, 450},
         {336, 246, 300, 200}},
        {"above the area (a panel at the top): moved down",
         {50, 0, 300, 200},
         noMinimum,
         {0, 32, 640, 418},
         {50, 62, 300, 200}},
        {"on a second screen to the right",
         {1200, 100, 760, 560},
         noMinimum,
         {1280, 0, 1280, 900},
         {1284, 100, 760, 560}},
        {"a minimum larger than the area: top left corner at the area's",
         {0, 0, 900, 700},
         {700, 500},
         {0, 0, 640, 450},
         {4, 30, 700, 500}},
        {"a minimum between: shortened down to it",
         {0, 0, 900, 300},
         {700, 100},
         {0, 0, 640, 450},
         {4, 30, 700, 300}},
    };
    for (const Case& c : cases) {
        const QRect fitted = FittedWindowGeometry(c.wanted, c.minimum, frame, c.available);
        EXPECT_EQ(fitted, c.fitted) << c.what << ": " << describe(fitted);
    }
}

TEST(WindowGeometry, WithoutAFrameTheWholeAreaIsTheWindows) {
    EXPECT_EQ(FittedWindowGeometry({0, 0, 1100, 640}, {0, 0}, {}, {0, 0, 640, 450}),
              QRect(0, 0, 640, 450));
    // The size already equals the area, so only the offset of 10 goes.
    EXPECT_EQ(FittedWindowGeometry({10, 10, 640, 450}, {0, 0}, {}, {0, 0, 640, 450}),
              QRect(0, 0, 640, 450));
}

} // namespace
} // namespace ui::dialogs
