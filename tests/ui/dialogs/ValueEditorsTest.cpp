// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/ValueEditors.h"

#include "core/VimoLibrary.h"
#include "platform/QtText.h"
#include "tests/common/RecordingMessageBox.h"
#include "ui/dialogs/EditColours.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace ui::dialogs {
namespace {

using platform::MessageIcon;
using testing_support::RecordingMessageBox;

using platform::toQString;

// Finds a descendant by type and object name. A failed lookup is recorded under the name that was
// asked for.
template <class Widget> Widget* child(QDialog& dialog, const char* name) {
    auto* widget = dialog.findChild<Widget*>(QLatin1String(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

void click(QDialog& dialog, const char* name) { child<QPushButton>(dialog, name)->click(); }

// Compares every byte of the struct, so a write to a field the test does not mention also shows.
// This relies on FolderEntry holding its data inline; a pointer member would be compared by
// address.
bool sameEntry(const FolderEntry& a, const FolderEntry& b) {
    return std::memcmp(&a, &b, sizeof(FolderEntry)) == 0;
}

// Dialogs edit the heap-held entry through the context, and box collects the messages they raise.
// box.shown grows for the whole test, so tests with several cases clear it between them.
class ValueEditorsTest : public ::testing::Test {
protected:
    // Refers to the entry held at the moment of the call. A test that replaces the pointer must
    // ask for a new context, while assigning to *entry keeps earlier ones valid.
    EditorContext context() { return {*entry, library}; }

    // The refusal of a number or text: the box, the dialog still open, the focus in the edit.
    void expectRefused(QDialog& dialog, const char* editName, std::u16string_view text) {
        // Fatal, because the lines below read shown[0], which does not exist when no message was
        // raised.
        ASSERT_EQ(box.shown.size(), 1u);
        EXPECT_EQ(box.shown[0].caption, u"入力範囲エラー");
        EXPECT_EQ(box.shown[0].text, text);
        EXPECT_EQ(box.shown[0].icon, MessageIcon::Warning);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.focusWidget(), child<QLineEdit>(dialog, editName));
    }

    // Types text into the edit, with the focus on OK first, and presses OK.
    void typeAndOk(QDialog& dialog, const char* editName, const QString& text) {
        dialog.show();
        // setText keeps text that a validator would reject from the keyboard, so out-of-range
        // input reaches the check made on OK.
        child<QLineEdit>(dialog, editName)->setText(text);
        // click() does not move the focus. With the focus on OK beforehand, finding it in the edit
        // afterwards shows that the refusal moved it there.
        child<QPushButton>(dialog, "ok")->setFocus();
        click(dialog, "ok");
    }

    std::unique_ptr<FolderEntry> entry = std::make_unique<FolderEntry>();
    core::CVimoLibrary library; // the built library beside the test program
    RecordingMessageBox box;
};

struct NumberCase {
    const char16_t* item;
    // Together with the item text this selects the field: in the cases below 1 leads to wf, 8 to
    // pk and 9 to sw.
    CommandIndex index;
    const char16_t* typed;
    bool accepted;
    long long stored; // the field after OK (its preset 7 when refused)
    std::function<long long(const FolderEntry&)> field;
};

TEST_F(ValueEditorsTest, EditDialogChecksRangesOnOk) {
    const auto interval = [](const FolderEntry& e) { return e.wf.head.intervalMinutes; };
    const auto start = [](const FolderEntry& e) { return e.sw.head.startMinute; };
    const auto days = [](const FolderEntry& e) { return e.pk.dayCount; };
    // The cases sit at the edges: 180 is stored and 181 refused, 365 is stored and 366 refused.
    // 99999999999 does not fit in 32 bits and must be refused as well. Text is read leniently:
    // leading spaces and a plus sign are skipped and reading stops at the first non-digit, so "
    // +42分" gives 42, and "abc" gives 0, which the start time accepts.
    const NumberCase cases[] = {
        {u"実行間隔", 1, u"0", false, 7, interval},
        {u"実行間隔", 1, u"180", true, 180, interval},
        {u"実行間隔", 1, u"181", false, 7, interval},
        {u"実行間隔", 1, u"99999999999", false, 7, interval},
        {u"初期起動時間", 9, u"abc", true, 0, start},
        {u"初期起動時間", 9, u"  +42分", true, 42, start},
        {u"初期起動時間", 9, u"-1", false, 7, start},
        {u"削除日付", 8, u"365", true, 365, days},
        {u"削除日付", 8, u"366", false, 7, days},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(QString(toQString(c.item) + u' ' + toQString(c.typed)).toStdString());
        *entry = FolderEntry{};
        // All three fields get 7, a number that no case types. The edit must therefore open with
        // "7" whichever field is selected, and a refused value is recognised by the 7 still being
        // there.
        entry->wf.head.intervalMinutes = 7;
        entry->sw.head.startMinute = 7;
        entry->pk.dayCount = 7;
        box.shown.clear();
        CEditDialog dialog(context(), toQString(c.item), c.index);
        EXPECT_EQ(child<QLineEdit>(dialog, "edit1004")->text(), QStringLiteral("7"));
        typeAndOk(dialog, "edit1004", toQString(c.typed));
        if (c.accepted) {
            EXPECT_TRUE(box.shown.empty());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
        } else {
            expectRefused(dialog, "edit1004", u"入力範囲が不正です");
        }
        // Checked for refusals too: typing 181 must leave 7, while typing 180 must leave 180.
        EXPECT_EQ(c.field(*entry), c.stored);
    }
}

TEST_F(ValueEditorsTest, EditDialogShowsTheItemsTexts) {
    CEditDialog dialog(context(), QStringLiteral("削除日付"), 8);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("削除日付"));
    // The upper limit in this text matches the check on OK, where 365 passes and 366 does not; a
    // changed limit has to be changed in both places.
    EXPECT_EQ(child<QLabel>(dialog, "label1059")->text(), QStringLiteral("入力範囲：0～365"));
    EXPECT_EQ(child<QLabel>(dialog, "label1060")->text(),
              QStringLiteral("パソコンの日付 － ファイルの更新日付が\n入力された数値前のファイルを"
                             "対象とします"));
}

struct KeywordCase {
    // Counted in UTF-16 units, as QString does. 語 is one unit, so 260 of them fit although they
    // would take 780 bytes in UTF-8.
    qsizetype length;
    bool accepted;
};

TEST_F(ValueEditorsTest, CommonKeywordAcceptsEmptyAndRefusesTooLongText) {
    const KeywordCase cases[] = {{0, true}, {260, true}, {261, false}};
    for (const KeywordCase& c : cases) {
        SCOPED_TRACE(c.length);
        // Every case starts from a non-empty keyword. Length 0 then proves that empty text really
        // clears the field, and length 261 that a refusal keeps the old text.
        ASSERT_TRUE(setFieldText(entry->commonKeyword, u"live"));
        box.shown.clear();
        CEditDialog dialog(context(), QStringLiteral("共通キーワード"), 7);
        // A keyword has no number range, so the range label stays empty.
        EXPECT_EQ(child<QLabel>(dialog, "label1059")->text(), QString());
        EXPECT_EQ(child<QLineEdit>(dialog, "edit1004")->text(), QStringLiteral("live"));
        const QString typed(c.length, u'語');
        typeAndOk(dialog, "edit1004", typed);
        if (c.accepted) {
            EXPECT_TRUE(box.shown.empty());
            EXPECT_EQ(toQString(fieldText(entry->commonKeyword)), typed);
        } else {
            expectRefused(dialog, "edit1004", u"入力された文字数が多すぎます");
            EXPECT_EQ(fieldText(entry->commonKeyword), u"live");
        }
    }
}

TEST_F(ValueEditorsTest, CheckDialogWritesTheFlagOfItsItem) {
    struct SwitchCase {
        const char16_t* item;
        CommandIndex index;
        const char16_t* checkText;
        // Returns a reference to the flag inside the entry. The lambdas need the explicit auto&
        // return type, since a plain lambda would return a copy that cannot bind to it.
        std::function<std::uint32_t&(FolderEntry&)> field;
    };
    const SwitchCase cases[] = {{u"処理実行", 9, u"処理実行する(&C)",
                                 [](FolderEntry & e) -> auto& {return e.sw.head.execute;
}
} // namespace
, {u"処理実行", 7, u"処理実行する(&C)", [](FolderEntry& e) -> auto& {return e.tr.execute;
} // namespace ui::dialogs
}
, {u"ゴミ箱に入れる", 6, u"ゴミ箱に入れる(&G)",
   [](FolderEntry& e) -> auto& {return e.sz.useRecycleBin;
}
}
, {u"読み取り専用でも削除", 8, u"読み取り専用でも削除(&R)",
   [](FolderEntry& e) -> auto& {return e.pk.includeReadOnly;
}
}
, {u"他系処理", 7, u"他系処理(&O)", [](FolderEntry& e) -> auto& {return e.otherEnabled;
}
}
,
}
;
// Item text and index only select a flag together: 処理実行 occurs with both 9 and 7, and index 7
// occurs with both 処理実行 and 他系処理, each pair with its own field. Each case goes through a full
// cycle from 0 to 1 and back to 0.
for (const SwitchCase& c : cases) {
    SCOPED_TRACE(toQString(c.item).toStdString());
    *entry = FolderEntry{};
    CCheckDialog dialog(context(), toQString(c.item), c.index);
    auto* check = child<QCheckBox>(dialog, "check1023");
    EXPECT_EQ(check->text(), toQString(c.checkText));
    EXPECT_FALSE(check->isChecked());
    check->click();
    click(dialog, "ok");
    EXPECT_EQ(c.field(*entry), 1u);

    // A second dialog on the same entry shows that the stored 1 is read back on opening, and that
    // unchecking writes 0 and does not just skip the store.
    CCheckDialog again(context(), toQString(c.item), c.index);
    EXPECT_TRUE(child<QCheckBox>(again, "check1023")->isChecked());
    child<QCheckBox>(again, "check1023")->click();
    click(again, "ok");
    EXPECT_EQ(c.field(*entry), 0u);
}
EXPECT_TRUE(box.shown.empty());
}

TEST_F(ValueEditorsTest, CheckDialogReportsAWrongIndexOnOpeningAndOnOk) {
    // Copied before the dialog is constructed, so a write made while opening would be caught as
    // well as one made on OK.
    const auto before = std::make_unique<FolderEntry>(*entry);
    CCheckDialog dialog(context(), QStringLiteral("処理実行"), 0);
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].caption, u"Error");
    EXPECT_EQ(box.shown[0].icon, MessageIcon::Error);
    child<QCheckBox>(dialog, "check1023")->click();
    click(dialog, "ok");
    // One message came from opening and the second from OK. The check box was switched in between,
    // yet no byte of the entry may differ.
    EXPECT_EQ(box.shown.size(), 2u);
    EXPECT_TRUE(sameEntry(*entry, *before));

    // This pair of item and index behaves differently from the one above: neither opening nor OK
    // raises a message, so the count stays at 2, and the switch is dropped without a store.
    CCheckDialog trWithoutRecycleBin(context(), QStringLiteral("ゴミ箱に入れる"), 7);
    child<QCheckBox>(trWithoutRecycleBin, "check1023")->click();
    click(trWithoutRecycleBin, "ok");
    EXPECT_EQ(box.shown.size(), 2u);
    EXPECT_TRUE(sameEntry(*entry, *before));
}

TEST_F(ValueEditorsTest, SubfolderEditorForSwHidesTheSwitchAndWritesOnlyTheDepth) {
    // Preset to 1 so that the 0 expected after OK is a visible change: the flag does not keep its
    // old value for this index, even though the user cannot see its check box.
    entry->sw.includeSubfolders = 1;
    entry->sw.subfolderDepth = 3;
    CCheckEditDialog dialog(context(), QStringLiteral("サブフォルダ"), 9);
    // Children of a hidden dialog report themselves as not visible, so without show() the next
    // check would pass for any check box.
    dialog.show();
    EXPECT_FALSE(child<QCheckBox>(dialog, "check1063")->isVisible());
    EXPECT_EQ(child<QLineEdit>(dialog, "edit1064")->text(), QStringLiteral("3"));
    // 128 is the largest depth accepted; the next test has 129 refused.
    typeAndOk(dialog, "edit1064", QStringLiteral("128"));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(entry->sw.includeSubfolders, 0u);
    EXPECT_EQ(entry->sw.subfolderDepth, 128);
}

TEST_F(ValueEditorsTest, SubfolderEditorWritesSwitchAndRefusesDepthOutOfRange) {
    CCheckEditDialog dialog(context(), QStringLiteral("サブフォルダ"), 3);
    auto* check = child<QCheckBox>(dialog, "check1063");
    check->click();
    typeAndOk(dialog, "edit1064", QStringLiteral("129"));
    expectRefused(dialog, "edit1064", u"入力範囲が不正です");
    // The check box was already on when the depth was refused. The flag must still be 0, since
    // switch and depth are stored together or not at all.
    EXPECT_EQ(entry->em.includeSubfolders, 0u);

    box.shown.clear();
    // Uses the same dialog again: after a refusal it stays open and takes a corrected value. The
    // check box keeps its state, so this OK stores both the flag 1 and the depth 0.
    typeAndOk(dialog, "edit1064", QStringLiteral("0"));
    EXPECT_TRUE(box.shown.empty());
    EXPECT_EQ(entry->em.includeSubfolders, 1u);
    EXPECT_EQ(entry->em.subfolderDepth, 0);
    // The edit does have a validator, so the range check on OK is a second barrier for text that
    // arrives by another way than typing.
    EXPECT_FALSE(child<QLineEdit>(dialog, "edit1064")->validator() == nullptr);
}

TEST_F(ValueEditorsTest, SizeEditorRefusesAbove99999AndWritesValueUnitAndComparison) {
    // Three different presets, so that a mix-up between value, unit and comparison would show.
    // Unit 2 must open as MByte and comparison 1 as 同一, which ties stored numbers to list
    // positions.
    entry->sz.sizeValue = 5;
    entry->sz.sizeUnit = 2;
    entry->sz.sizeCompare = 1;
    CSizeDialog dialog(context(), QStringLiteral("サイズ"), 6);
    EXPECT_EQ(child<QComboBox>(dialog, "list1033")->currentText(), QStringLiteral("MByte"));
    EXPECT_EQ(child<QComboBox>(dialog, "list1034")->currentText(), QStringLiteral("同一"));
    // Chosen before the refused attempt and not set again. The 3 and 2 stored at the end show that
    // the lists keep their choice through a refusal.
    child<QComboBox>(dialog, "list1033")->setCurrentIndex(3);
    child<QComboBox>(dialog, "list1034")->setCurrentIndex(2);
    typeAndOk(dialog, "edit1013", QStringLiteral("100000"));
    expectRefused(dialog, "edit1013", u"入力範囲が不正です");
    EXPECT_EQ(entry->sz.sizeValue, 5u);

    box.shown.clear();
    // Zero is a valid size and must replace the 5, not be taken as missing input.
    typeAndOk(dialog, "edit1013", QStringLiteral("0"));
    EXPECT_TRUE(box.shown.empty());
    EXPECT_EQ(entry->sz.sizeValue, 0u);
    EXPECT_EQ(entry->sz.sizeUnit, 3);
    EXPECT_EQ(entry->sz.sizeCompare, 2);
}

TEST_F(ValueEditorsTest, PathEditorWritesTheTextOfItsItemUnchanged) {
    struct PathCase {
        const char16_t* item;
        CommandIndex index;
        const char16_t* title;
        const char16_t* label;
        std::function<const char16_t*(const FolderEntry&)> field;
    };
    // With index 0 the item text has no influence: "ignored" still gives the title 実行パス and the
    // execution path. With index 7 the item text selects the field, and its leading full-width
    // space is part of the name and stays in the title.
    const PathCase cases[] = {
        {u"ignored", 0, u"実行パス", u"実行パス(&P)",
         [](const FolderEntry& e) { return e.executionPath; }},
        {u"　画像系移動先", 7, u"　画像系移動先", u"移動先パス(&S)",
         [](const FolderEntry& e) { return e.imageDestination; }},
        {u"予備実行パス", 7, u"予備実行パス", u"予備実行パス(&P)",
         [](const FolderEntry& e) { return e.sparePath; }},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(toQString(c.item).toStdString());
        CPathDialog dialog(context(), toQString(c.item), c.index);
        EXPECT_EQ(dialog.windowTitle(), toQString(c.title));
        EXPECT_EQ(child<QLabel>(dialog, "label1055")->text(), toQString(c.label));
        // A folder that does not exist, with no slash at the end: the editor must store it as
        // typed, without looking for it on disk or completing it.
        typeAndOk(dialog, "edit1004", QStringLiteral("/no/such/フォルダ"));
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        // The view is built from a plain pointer and runs to the first null character, so the
        // stored text has to be terminated.
        EXPECT_EQ(std::u16string_view(c.field(*entry)), u"/no/such/フォルダ");
    }
    EXPECT_TRUE(box.shown.empty());
}

TEST_F(ValueEditorsTest, PathBrowserReplacesTheEditOnlyWithAChoice) {
    ASSERT_TRUE(setFieldText(entry->executionPath, u"/start/"));
    CPathDialog dialog(context(), QString(), 0);
    // The chooser captures this by reference, so the test changes the next answer by assigning
    // here. It starts empty, which stands for a browser closed without a choice.
    std::u16string answer;
    std::u16string askedInitial, askedTitle;
    std::uint32_t askedFlags = 0;
    dialog.setFolderChooser(
        [&](std::u16string_view initial, std::u16string_view title, std::uint32_t flags) {
            askedInitial = initial;
            askedTitle = title;
            askedFlags = flags;
            return answer;
        });
    auto* edit = child<QLineEdit>(dialog, "edit1004");
    click(dialog, "button1006");
    // An empty answer must leave the text alone. The folder shown in the edit was handed to the
    // chooser as its starting point.
    EXPECT_EQ(edit->text(), QStringLiteral("/start/"));
    EXPECT_EQ(askedInitial, u"/start/");
    EXPECT_EQ(askedTitle, u"フォルダを選択してください");
    EXPECT_EQ(askedFlags, 0x40u);

    answer = u"/chosen";
    click(dialog, "button1006");
    EXPECT_EQ(edit->text(), QStringLiteral("/chosen"));
}

// After the folder browser closes, Enter takes the path: OK is the default button again, also
// where the focus goes back to the browse button.
TEST_F(ValueEditorsTest, AfterTheFolderBrowserEnterPressesOk) {
    for (const bool focusBackOnBrowse : {false, true}) {
        SCOPED_TRACE(focusBackOnBrowse ? "focus back on the browse button" : "focus as left");
        // Replaced while no dialog exists, as the one from the previous round ended with its
        // scope. The context for the new dialog is taken afterwards and so refers to the new
        // entry.
        entry = std::make_unique<FolderEntry>();
        CPathDialog dialog(context(), QString(), 0);
        int browsed = 0;
        dialog.setFolderChooser([&](std::u16string_view, std::u16string_view, std::uint32_t) {
            ++browsed;
            return std::u16string(u"/chosen/");
        });
        dialog.show();
        auto* browse = child<QPushButton>(dialog, "button1006");
        browse->setFocus();
        // Space presses the focused button, so the browser opens as it would from the keyboard,
        // with the browse button holding the focus. That matters because an auto-default button in
        // a QDialog becomes the default while focused.
        QTest::keyClick(browse, Qt::Key_Space);
        ASSERT_EQ(browsed, 1);
        if (focusBackOnBrowse) {
            browse->setFocus();
        }
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
        // Still 1: had Enter gone to the browse button, the chooser would have run a second time
        // and the dialog would have stayed open.
        EXPECT_EQ(browsed, 1);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(fieldText(entry->executionPath), u"/chosen/");
    }
}

TEST_F(ValueEditorsTest, PathEditorRefusesAPathLongerThanItsField) {
    ASSERT_TRUE(setFieldText(entry->musicDestination, u"/old"));
    CPathDialog dialog(context(), QStringLiteral("　音楽系移動先"), 7);
    // One slash and 260 letters make 261 characters, one more than the longest text the keyword
    // test accepts. The old path must survive whole, not be overwritten by a shortened one.
    typeAndOk(dialog, "edit1004", u'/' + QString(260, u'a'));
    expectRefused(dialog, "edit1004", u"入力された文字数が多すぎます");
    EXPECT_EQ(fieldText(entry->musicDestination), u"/old");
}

TEST_F(ValueEditorsTest, CancelLeavesTheWorkingCopyUnchanged) {
    entry->wf.head.startMinute = 5;
    const auto before = std::make_unique<FolderEntry>(*entry);
    // Factories, not finished dialogs, so that each dialog is opened on the entry only when its
    // turn comes and is gone before the next.
    const std::function<std::unique_ptr<QDialog>()> dialogs[] = {
        [&] { return std::make_unique<CCheckDialog>(context(), QStringLiteral("処理実行"), 1); },
        [&] {
            return std::make_unique<CCheckEditDialog>(context(), QStringLiteral("サブフォルダ"), 1);
        },
        [&] { return std::make_unique<CEditDialog>(context(), QStringLiteral("初期起動時間"), 1); },
        [&] { return std::make_unique<CPathDialog>(context(), QString(), 0); },
        [&] { return std::make_unique<CSizeDialog>(context(), QStringLiteral("サイズ"), 6); },
    };
    for (const auto& make : dialogs) {
        const auto dialog = make();
        dialog->show();
        // The three loops change whatever controls a dialog has, so one body serves all five.
        // Clicking inverts each check box, which makes its state differ from the entry whatever it
        // was.
        for (QCheckBox* check : dialog->findChildren<QCheckBox*>()) {
            check->click();
        }
        for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
            // Fits the number edits as well as the path edit, so the unchanged entry is due to
            // Cancel and not to a refused value.
            edit->setText(QStringLiteral("12"));
        }
        for (QComboBox* list : dialog->findChildren<QComboBox*>()) {
            list->setCurrentIndex(1);
        }
        click(*dialog, "cancel");
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        EXPECT_FALSE(dialog->isVisible());
        // Compared after every dialog, with the class name in the message, so a stray write is
        // reported against the dialog that made it.
        EXPECT_TRUE(sameEntry(*entry, *before)) << dialog->metaObject()->className();
    }
    EXPECT_TRUE(box.shown.empty());
}

TEST_F(ValueEditorsTest, FocusedEditIsLightCyanAndOthersWhite) {
    CSizeDialog dialog(context(), QStringLiteral("サイズ"), 6);
    auto* edit = child<QLineEdit>(dialog, "edit1013");
    EXPECT_EQ(editBackground(edit), QColor(255, 255, 255));
    // The focus events are sent directly, since real focus would need a shown and active window.
    // sendEvent delivers at once, so the colour can be read on the next line.
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(edit, &in);
    EXPECT_EQ(editBackground(edit), QColor(192, 255, 255));
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(edit, &out);
    EXPECT_EQ(editBackground(edit), QColor(255, 255, 255));
}

} // namespace
} // namespace ui::dialogs
