// SPDX-License-Identifier: GPL-3.0-or-later
// The row texts, the error box, the time helpers and the edit helpers.
#include "QtApplication.h"
#include "RecordingMessageBox.h"
#include "TempTree.h"
#include "library/Calendar.h"
#include "library/Formats.h"
#include "library/VimoModule.h"
#include "platform/Text.h"

#include <QLineEdit>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace {

using testing_support::RecordingMessageBox;

// Pins down the exact texts and numbers the library's small helpers return: the size, type, date
// and key texts of a row, the error messages, seconds of a day, day differences, and the two
// helpers for edit fields. Tables of inputs and expected results drive several of the tests. Where
// a helper reports through a message box, a RecordingMessageBox is created before the call and its
// shown entries are read afterwards. The locale test changes LC_NUMERIC and LOCPATH for the whole
// process and undoes both itself; the edit tests call qtApplication() before they build widgets.
TEST(RowTexts, SizeTextPicksTheUnitAndCutsTwoDigitsAfterThePoint) {
    const struct {
        std::uint64_t bytes;
        std::u16string text;
    } cases[] = {
        {0, u"0 バイト"},         {1023, u"1023 バイト"},         {1024, u"1 KB"},
        {1536, u"1.5 KB"},        {1100000, u"1.04 MB"},          {1048576, u"1 MB"},
        {4294967296ull, u"4 GB"}, {5000000000000ull, u"4.54 TB"},
    };
    // Digits after the point are cut, not rounded: 1100000 / 1048576 is 1.049, shown as 1.04.
    // Zeros at the end are dropped, so 1536 gives 1.5 and 1048576 a plain 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(vimo::sizeText(c.bytes), c.text);
        EXPECT_EQ(vimo::sizeTextOfKey(vimo::sizeKey(c.bytes)), c.text);
    }
}

// A locale whose decimal separator is a comma, compiled into a temporary folder when the
// system has none installed (the locale sources come with Debian's locales package).
bool useCommaLocale(const testing_support::TempTree& folder) {
    // Success switches the whole process to the comma locale, so the caller must have saved the
    // old name before. Null means that nothing was changed.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
        return true;
    }
    const std::string command =
        "localedef -i de_DE -c -f UTF-8 '" + folder.native("de_DE.UTF-8") + "' >/dev/null 2>&1";
    [[maybe_unused]] const int ignored = std::system(command.c_str());
    // glibc looks for locales in the folder LOCPATH names, so this must come before the second
    // setlocale. That call alone decides the result, which is why the status of localedef is
    // dropped.
    setenv("LOCPATH", folder.native().c_str(), 1);
    return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

TEST(RowTexts, SizeTextKeepsThePointInEveryLocale) {
    // Copied into a string at once, as a later setlocale may overwrite the text behind the
    // returned pointer.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    testing_support::TempTree folder;
    if (!useCommaLocale(folder)) {
        unsetenv("LOCPATH");
        GTEST_SKIP() << "no locale with a decimal comma available";
    }
    char probe[16];
    std::snprintf(probe, sizeof probe, "%g", 1.5);
    const std::u16string text = vimo::sizeText(1536);
    // The saved locale is back before the checks, so their outcome has no bearing on what later
    // tests run under.
    std::setlocale(LC_NUMERIC, saved.c_str());
    unsetenv("LOCPATH");
    EXPECT_STREQ(probe, "1,5") << "the locale really uses a comma";
    EXPECT_EQ(text, u"1.5 KB");
}

TEST(RowTexts, SizeKeyIs32DigitsSoTextOrderIsNumericOrder) {
    EXPECT_EQ(vimo::sizeKey(4294967296ull), u"0000000000000000000000"
                                            u"4294967296");
    EXPECT_EQ(vimo::sizeKey(0), std::u16string(32, u'0'));
    EXPECT_EQ(vimo::sizeKey(UINT64_MAX).size(), 32u);
    // Without the padding "999" would sort after "1000", because text is compared from the first
    // digit on.
    EXPECT_LT(vimo::sizeKey(999), vimo::sizeKey(1000));
}

TEST(RowTexts, OrderKeyTellsKindAndPosition) {
    // The leading digit is 2 for false and 1 for true, followed by the position in eight digits,
    // so in text order true keys come before false ones whatever their position.
    EXPECT_EQ(vimo::orderKey(false, 12), u"200000012");
    EXPECT_EQ(vimo::orderKey(true, 3), u"100000003");
}

TEST(RowTexts, TypeTextIsTheExtensionAsWritten) {
    const struct {
        std::u16string name;
        std::u16string type;
    } cases[] = {
        {u"README", u"ファイル"},
        {u"a.b.TXT", u"TXT ファイル"},
        {u"notes.txt", u"txt ファイル"},
        {u".bashrc", u"bashrc ファイル"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::toDisplayUtf8(c.name));
        EXPECT_EQ(vimo::typeText(c.name), c.type);
    }
}

TEST(RowTexts, DateIsZeroPadded) {
    EXPECT_EQ(vimo::dateText({2008, 3, 1, 7, 5, 9}), u"2008/03/01 07:05:09");
}

TEST(ErrorBox, ShowsTheCodesTextWithThePrefix) {
    const struct {
        std::int32_t code;
        std::u16string prefix;
        std::u16string text;
    } cases[] = {
        {1011, u"", u"ファイルがありません"},
        {1010, u"", u"ヒープ領域が不足しています"},
        {2051, u"", u"サポートされていない例外が発生しました"},
        {8888, u"", u"サポートされていない例外が発生しました"},
        {1007, u"x.txt: ", u"x.txt: ファイルの削除に失敗しました"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        RecordingMessageBox box;
        vErrorFunc(c.code, c.prefix.c_str(), 0);
        ASSERT_EQ(box.shown.size(), 1u);
        EXPECT_EQ(box.shown[0].caption, u"Error");
        EXPECT_EQ(box.shown[0].text, c.text);
        EXPECT_EQ(box.shown[0].icon, platform::MessageIcon::Error);
        EXPECT_EQ(box.shown[0].buttons, platform::MessageButtons::Ok);
    }
}

TEST(ErrorBox, CutsTheShownTextAt261Characters) {
    RecordingMessageBox box;
    const std::u16string prefix(300, u'p');
    // The prefix alone is longer than the limit, so nothing of the message for 1011 is left in the
    // box.
    vErrorFunc(1011, prefix.c_str(), 0);
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, std::u16string(261, u'p'));
}

TEST(TimeOfDay, CountsSecondsAndTreatsMissingPartsAsZero) {
    const std::uint16_t hour = 23, minute = 59, second = 30;
    // 23 * 3600 + 59 * 60 = 86340 with the second missing; the 30 seconds passed in the next call
    // make it 86370.
    EXPECT_EQ(dwGetTimeSecond(&hour, &minute, nullptr, 0), 86340u);
    EXPECT_EQ(dwGetTimeSecond(&hour, &minute, &second, 0), 86370u);
    EXPECT_EQ(dwGetTimeSecond(nullptr, nullptr, nullptr, 0), 0u);
}

TEST(DayDifference, CountsCalendarDaysModulo65536) {
    const struct {
        int year, month, day;
        int todayYear, todayMonth, todayDay;
        std::uint16_t expected;
    } cases[] = {
        {2007, 12, 31, 2008, 1, 1, 1},
        {2008, 2, 28, 2008, 3, 1, 2},
        {2008, 12, 31, 2009, 1, 1, 1},
        {2009, 2, 28, 2009, 3, 1, 1},
        {2026, 12, 21, 2026, 12, 20, 65535},
        {2026, 12, 20, 2026, 12, 20, 0},
        // Every year divisible by 4 has a 29 February, 1900 too.
        {1900, 2, 28, 1900, 3, 1, 2},
        {2000, 1, 1, 2001, 1, 1, 366},
    };
    // Days run from the given date to today, so a date one day ahead gives -1, which the 16-bit
    // result holds as 65535.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        EXPECT_EQ(
            vimo::dayDifference(c.year, c.month, c.day, c.todayYear, c.todayMonth, c.todayDay),
            c.expected);
    }
}

TEST(DayDifference, ExportMeasuresFromTodaysLocalDate) {
    std::tm today{};
    // Both start with a value other than the expected one, so a result that was never stored fails
    // the checks.
    std::uint16_t sameDay = 1;
    std::uint16_t yesterday = 0;
    // Repeat if the date changed between reading the clock and calling the routine.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::time_t now = std::time(nullptr);
        localtime_r(&now, &today);
        sameDay = wGetDataDiff(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday, 0);
        std::tm before = today;
        // On the first of a month this gives day 0, which mktime turns into the last day of the
        // month before, adjusting month and year too.
        before.tm_mday -= 1;
        std::mktime(&before);
        yesterday = wGetDataDiff(before.tm_year + 1900, before.tm_mon + 1, before.tm_mday, 0);
        const std::time_t after = std::time(nullptr);
        std::tm check{};
        localtime_r(&after, &check);
        if (check.tm_mday == today.tm_mday) {
            break;
        }
    }
    EXPECT_EQ(sameDay, 0);
    EXPECT_EQ(yesterday, 1);
}

TEST(EditHelpers, EmptyTextWarnsAndFocusesTheEdit) {
    testing_support::qtApplication();
    QWidget window;
    auto* edit = new QLineEdit(&window);
    auto* other = new QLineEdit(&window);
    window.show();
    // A widget has the keyboard focus only while its window is the active one, so the focus checks
    // below depend on this.
    QApplication::setActiveWindow(&window);
    other->setFocus();
    RecordingMessageBox box;
    char16_t filled[platform::kPathCapacity] = u"/data";
    char16_t empty[platform::kPathCapacity] = u"";

    EXPECT_EQ(bEditNullCheck(edit, filled, u"フォルダを指定してください", 0), 1);
    EXPECT_TRUE(box.shown.empty());
    EXPECT_TRUE(other->hasFocus());

    EXPECT_EQ(bEditNullCheck(edit, empty, u"フォルダを指定してください", 0), 0);
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].caption, u"Error");
    EXPECT_EQ(box.shown[0].text, u"フォルダを指定してください");
    EXPECT_EQ(box.shown[0].icon, platform::MessageIcon::Warning);
    EXPECT_TRUE(edit->hasFocus());
}

TEST(EditHelpers, SelectsAsManyCharactersAsTheText) {
    testing_support::qtApplication();
    QLineEdit edit(QStringLiteral("/home/user/a/very/long/folder/name"));
    char16_t text[platform::kPathCapacity] = u"/home/user";
    vHeightRightText(&edit, text, 0);
    EXPECT_EQ(edit.selectionStart(), 0);
    EXPECT_EQ(edit.selectedText(), QStringLiteral("/home/user"));
    // "/home/user" has 10 characters, so the cursor stands at the end of the selection.
    EXPECT_EQ(edit.cursorPosition(), 10);
}

} // namespace
