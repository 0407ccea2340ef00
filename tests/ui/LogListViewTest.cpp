// SPDX-License-Identifier: GPL-3.0-or-later
// The result log's window: its columns, rows newest first up to the limit, and the rows as the
// program draws them: colours by 処理名, selection and keyboard focus, text inset from its
// column's edges on the scrolled header, cut with an ellipsis and then shown whole as the
// cell's tooltip; and the hint the empty list shows in place of rows.
#include "ui/LogListView.h"

#include "ui/LogRowDelegate.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <string>

namespace {

namespace column = core::resultlog;

core::ResultRow resultRow(std::u16string_view name, std::u16string_view path) {
    return {u"2026/05/17 10:15:30", std::u16string(name), u"フォルダ：a",
            u"3件のファイルを削除しました", std::u16string(path)};
}

std::u16string numberedPath(int number) {
    const std::string digits = std::to_string(number);
    return u"/data/" + std::u16string(digits.begin(), digits.end()) + u"/";
}

QString cell(const ui::CLogListView& view, int row, int col) {
    return view.model()->data(view.model()->index(row, col)).toString();
}

TEST(LogListView, ShowsFiveColumnsWithTheirHeadersAndWidths) {
    ui::CLogListView view;
    ASSERT_EQ(view.objectName(), QStringLiteral("resultLog"));
    const QStringList headers{QString::fromUtf16(u"日付"), QString::fromUtf16(u"処理名"),
                              QString::fromUtf16(u"情報"), QString::fromUtf16(u"状態"),
                              QString::fromUtf16(u"パス")};
    // The 状態 column is at least as wide, and wider when its longest texts need it.
    const int widths[] = {140, 200, 200, 200, 500};
    ASSERT_EQ(view.model()->columnCount(), 5);
    for (int col = 0; col < 5; ++col) {
        EXPECT_EQ(view.model()->headerData(col, Qt::Horizontal).toString(), headers[col]);
        if (col == column::kStatus) {
            EXPECT_GE(view.header()->sectionSize(col), widths[col]);
        } else {
            EXPECT_EQ(view.header()->sectionSize(col), widths[col]) << col;
        }
    }
    EXPECT_FALSE(view.isSortingEnabled());
    EXPECT_EQ(view.selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectRows);
}

TEST(LogListView, NewRowsGoOnTopAndAFullLogLosesItsOldest) {
    ui::CLogListView view;
    for (int number = 0; number < core::kMaxResultRows; ++number) {
        view.Log().InsertTop(resultRow(u"重複ファイル削除", numberedPath(number)));
    }
    ASSERT_EQ(view.model()->rowCount(), core::kMaxResultRows);
    EXPECT_EQ(cell(view, 0, column::kPath), ui::toQString(numberedPath(9999)));
    EXPECT_EQ(cell(view, 9999, column::kPath), ui::toQString(numberedPath(0)));
    EXPECT_EQ(cell(view, 0, column::kStatus), QString::fromUtf16(u"3件のファイルを削除しました"));

    QAbstractItemModelTester tester(view.model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    view.Log().InsertTop(resultRow(u"エラー", u"/data/new/"));
    EXPECT_EQ(view.model()->rowCount(), core::kMaxResultRows);
    EXPECT_EQ(cell(view, 0, column::kName), QString::fromUtf16(u"エラー"));
    EXPECT_EQ(cell(view, 0, column::kPath), QStringLiteral("/data/new/"));
    EXPECT_EQ(cell(view, 9999, column::kPath), ui::toQString(numberedPath(1)));

    view.Log().Clear();
    EXPECT_EQ(view.model()->rowCount(), 0);
}

// The list in a shown window, as the program draws it; pixels are read off the viewport.
class LogListDrawing : public testing::Test {
protected:
    LogListDrawing() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(view);
        window.resize(900, 300);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QImage drawn() { return view->viewport()->grab().toImage(); }
    // A point of the row inside its パス column's left inset: only the background is there.
    // White pixels on the top line of the row, in the left insets of its columns: only the
    // focus frame can put them there.
    int framePixels(const QImage& image, int row) {
        int pixels = 0;
        for (int col = 0; col < 5; ++col) {
            const QRect cellRect = view->visualRect(view->model()->index(row, col));
            for (int x = cellRect.left(); x < cellRect.left() + ui::kCellTextInset; ++x) {
                pixels += image.pixelColor(x, cellRect.top()) == QColor(Qt::white) ? 1 : 0;
            }
        }
        return pixels;
    }
    QColor background(const QImage& image, int row) {
        const QRect cellRect = view->visualRect(view->model()->index(row, column::kPath));
        return image.pixelColor(cellRect.left() + 1, cellRect.center().y());
    }

    QWidget window;
    ui::CLogListView* view = new ui::CLogListView;
};

TEST_F(LogListDrawing, RowsAreColouredByCommandSelectionAndFocus) {
    // Top to bottom: a command's row, a row whose 処理名 has no colour, a failed task's row.
    view->Log().InsertTop(resultRow(u"エラー", u"/data/c/"));
    view->Log().InsertTop(resultRow(u"", u"/data/b/"));
    view->Log().InsertTop(resultRow(u"重複ファイル削除", u"/data/a/"));
    const QPalette palette = view->palette();
    const QColor base = palette.color(QPalette::Base);

    view->setColoured(true);
    QImage image = drawn();
    EXPECT_EQ(background(image, 0), QColor(220, 255, 255));
    EXPECT_EQ(background(image, 1), base);
    EXPECT_EQ(background(image, 2), QColor(255, 64, 64));

    view->setColoured(false);
    image = drawn();
    EXPECT_EQ(background(image, 0), base);
    EXPECT_EQ(background(image, 2), base);

    view->setColoured(true);
    view->setCurrentIndex(view->model()->index(2, 0));
    QApplication::setActiveWindow(&window);
    view->setFocus();
    ASSERT_TRUE(view->hasFocus());
    image = drawn();
    EXPECT_EQ(background(image, 2), palette.color(QPalette::Active, QPalette::Highlight));
    EXPECT_GT(framePixels(image, 2), 0);

    view->clearFocus();
    image = drawn();
    EXPECT_EQ(background(image, 2), palette.color(QPalette::Button));
    EXPECT_EQ(framePixels(image, 2), 0);
    EXPECT_EQ(background(image, 0), QColor(220, 255, 255));
}

// Nothing but the background in a band of the inset width at both edges of a column, when the
// list is scrolled or not.
TEST_F(LogListDrawing, TextKeepsItsInsetFromTheScrolledColumnEdges) {
    std::u16string longInfo;
    for (int part = 0; part < 40; ++part) {
        longInfo += u"長い情報テキスト";
    }
    core::ResultRow row = resultRow(u"", u"/data/a/");
    row.info = longInfo;
    view->Log().InsertTop(row);
    view->setColumnWidth(column::kPath, 1000); // so that the list scrolls
    const QColor base = view->palette().color(QPalette::Base);

    for (const int scrolled : {0, 100}) {
        view->horizontalScrollBar()->setValue(scrolled);
        ASSERT_EQ(view->horizontalScrollBar()->value(), scrolled);
        const QImage image = drawn();
        const QRect cellRect = view->visualRect(view->model()->index(0, column::kInfo));
        ASSERT_EQ(cellRect.left(), 340 - scrolled);
        int textPixels = 0;
        for (int x = cellRect.left(); x <= cellRect.right(); ++x) {
            const bool inset = x < cellRect.left() + ui::kCellTextInset ||
                               x > cellRect.right() - ui::kCellTextInset;
            for (int y = cellRect.top(); y <= cellRect.bottom(); ++y) {
                const bool isText = image.pixelColor(x, y) != base;
                if (inset) {
                    ASSERT_FALSE(isText) << "x " << x << " y " << y << " scrolled " << scrolled;
                }
                textPixels += isText ? 1 : 0;
            }
        }
        EXPECT_GT(textPixels, 0) << scrolled;
    }
}

TEST(LogListView, CutTextEndsInAnEllipsis) {
    const QFontMetrics metrics(QApplication::font());
    const QString shortText = QStringLiteral("/data/a/");
    const QString longText = QStringLiteral("/data/").repeated(40);
    const int width = metrics.horizontalAdvance(shortText) + 20;

    EXPECT_EQ(ui::FittedCellText(metrics, shortText, width), shortText);
    const QString cut = ui::FittedCellText(metrics, longText, width);
    EXPECT_TRUE(cut.startsWith(QStringLiteral("/data/")));
    EXPECT_TRUE(cut.endsWith(QChar(0x2026)));
    EXPECT_LE(metrics.horizontalAdvance(cut), width);
}

// The longest texts of tasks that went well show whole; an error's long text is cut and shows
// whole as the cell's tooltip, which a cell that shows its text whole does not have.
TEST_F(LogListDrawing, StatusTextsShowWholeOrAsATooltip) {
    const std::u16string longest[] = {
        u"10000件のファイルを削除します（プレビュー）",
        u"10000件のファイルを削除しました",
        u"10000件のファイルを移動します（プレビュー）",
        u"10000件のファイルを削除しました（中断）",
    };
    for (const std::u16string& text : longest) {
        core::ResultRow row = resultRow(u"重複ファイル削除", u"/data/a/");
        row.status = text;
        view->Log().InsertTop(row);
        const QModelIndex status = view->model()->index(0, column::kStatus);
        EXPECT_GE(view->columnWidth(column::kStatus),
                  view->fontMetrics().horizontalAdvance(ui::toQString(text)) +
                      2 * ui::kCellTextInset);
        EXPECT_EQ(view->cellToolTip(status), QString()) << ui::toQString(text).toStdString();
    }
    const std::u16string failed =
        u"/data/とても長い名前のフォルダ/さらに長い名前のサブフォルダ/もっと深いフォルダ/"
        u"：ファイルの削除に失敗しました";
    core::ResultRow row = resultRow(u"エラー", u"/data/a/");
    row.status = failed;
    view->Log().InsertTop(row);
    const QModelIndex status = view->model()->index(0, column::kStatus);
    EXPECT_EQ(view->cellToolTip(status), ui::toQString(failed));

    // The tooltip as the viewport gets it: none over a cell that fits, the whole text over a
    // cut one.
    const auto toolTipAt = [this](const QModelIndex& index) {
        const QPoint point = view->visualRect(index).center();
        QHelpEvent event(QEvent::ToolTip, point, view->viewport()->mapToGlobal(point));
        QApplication::sendEvent(view->viewport(), &event);
        return QToolTip::text();
    };
    EXPECT_EQ(toolTipAt(view->model()->index(1, column::kStatus)), QString());
    EXPECT_EQ(toolTipAt(status), ui::toQString(failed));
}

// Pixels other than the background in a band across the middle of the viewport, well below
// the first row.
int hintPixels(const QImage& image, const QColor& background) {
    int pixels = 0;
    for (int y = image.height() / 2 - 12; y < image.height() / 2 + 12; ++y) {
        for (int x = image.width() / 4; x < image.width() * 3 / 4; ++x) {
            pixels += image.pixelColor(x, y) != background ? 1 : 0;
        }
    }
    return pixels;
}

TEST_F(LogListDrawing, TheEmptyListShowsItsHintUntilARowComes) {
    const QColor base = view->palette().color(QPalette::Base);
    ASSERT_EQ(hintPixels(drawn(), base), 0);

    const QString hint =
        QString::fromUtf16(u"機能設定（Ctrl+U）で処理するフォルダを登録してください");
    view->setEmptyHint(hint);
    EXPECT_EQ(view->emptyHint(), hint);
    QImage image = drawn();
    EXPECT_GT(hintPixels(image, base), 0);
    // Drawn in the placeholder colour, lighter than the rows' text.
    int textColoured = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            textColoured += image.pixelColor(x, y) == view->palette().color(QPalette::Text);
        }
    }
    EXPECT_EQ(textColoured, 0);

    view->Log().InsertTop(resultRow(u"重複ファイル削除", u"/data/a/"));
    EXPECT_EQ(hintPixels(drawn(), base), 0);

    view->Log().Clear();
    EXPECT_GT(hintPixels(drawn(), base), 0);

    view->setEmptyHint({});
    EXPECT_EQ(hintPixels(drawn(), base), 0);
}

} // namespace
