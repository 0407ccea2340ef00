// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/KeywordDialog.h"

#include "tests/common/RecordingMessageBox.h"
#include "tests/common/TempTree.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using settings::EditArea;
using settings::KeywordTable;
using settings::SettingsData;
using testing_support::RecordingMessageBox;
using testing_support::TempTree;
using ui::dialogs::CTRSet;
using ui::dialogs::kOpenedFromFunctionSettings;
using ui::dialogs::kOpenedFromMainMenu;

// The label, with its leading full-width space, is what tells the dialog which of the four tables
// to edit: the other constructor arguments are the same for every kind.
const QString kMusic = QString::fromUtf8("　音楽系キーワード");
const QString kImage = QString::fromUtf8("　画像系キーワード");
const QString kVideo = QString::fromUtf8("　動画系キーワード");
const QString kOther = QString::fromUtf8("　他系キーワード");

// A table as the dialog stores it: keywords from slot 1, extensions from slot 0.
KeywordTable tableOf(const std::vector<std::u16string>& keywords,
                     const std::vector<std::u16string>& extensions) {
    // Zeroed first, because sameTable compares the unused bytes too. For keywords {a, b} and
    // extensions {x}, a goes to slot 1, b to slot 2 and x to slot 0. A table has six slots (1,536
    // bytes of 256 each), so at most five keywords fit.
    KeywordTable table{};
    for (std::size_t i = 0; i < keywords.size(); ++i) {
        settings::setFieldText(table.slots[i + 1].keyword, keywords[i]);
    }
    for (std::size_t i = 0; i < extensions.size(); ++i) {
        settings::setFieldText(table.slots[i].extension, extensions[i]);
    }
    return table;
}

// Compares raw bytes, so remains of a longer old text behind a terminator count as a difference,
// even where both tables would read the same.
bool sameTable(const KeywordTable& a, const KeywordTable& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

QStringList texts(const QListWidget* list) {
    QStringList result;
    for (int row = 0; row < list->count(); ++row) {
        result.append(list->item(row)->text());
    }
    return result;
}

QStringList qtList(const std::vector<std::u16string>& items) {
    QStringList result;
    for (const std::u16string& item : items) {
        result.append(QString::fromStdU16String(item));
    }
    return result;
}

class KeywordDialogTest : public testing::Test {
protected:
    KeywordDialogTest() : image(settings::NewSettingsImage()) {}

    // Nothing in the fixture creates data.dat, so the file exists in the tree only if a dialog has
    // written it. The dialog works on the fixture's own area and image, which tests inspect
    // afterwards.
    std::unique_ptr<CTRSet> open(const QString& label, int origin) {
        return std::make_unique<CTRSet>(label, origin, area, *image, tree.path("data.dat"));
    }

    // Reports a missing widget by name. EXPECT is used because the ASSERT macros return without a
    // value and do not compile in a function that returns one.
    template <class Widget> static Widget* control(CTRSet& dialog, const char* name) {
        auto* widget = dialog.findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    static QListWidget* list(CTRSet& dialog, const char* name) {
        return control<QListWidget>(dialog, name);
    }
    static void type(CTRSet& dialog, const char* edit, const QString& text) {
        control<QLineEdit>(dialog, edit)->setText(text);
    }
    // Looks for the base class, so the same helper presses push buttons and toggles the check box.
    static void click(CTRSet& dialog, const char* name) {
        control<QAbstractButton>(dialog, name)->click();
    }
    // Types a text and presses the button given, which also serves for updating: with button1030
    // the text replaces the selected entry.
    static void add(CTRSet& dialog, const char* edit, const char* button,
                    const std::u16string& text) {
        type(dialog, edit, QString::fromStdU16String(text));
        click(dialog, button);
    }

    TempTree tree;
    // Collects the message boxes raised during a test. The list keeps growing within one test, so
    // a test that loops has to clear it between passes.
    RecordingMessageBox boxes;
    std::unique_ptr<SettingsData> image;
    EditArea area{};
};

TEST_F(KeywordDialogTest, FromTheMainMenuTheCommonTableIsShownWithoutTheCheckBox) {
    // Member pointers pair each label with its common table and the folder's own one, so that one
    // loop body covers the four kinds.
    struct Case {
        QString label;
        KeywordTable EditArea::*common;
        KeywordTable settings::FolderEntry::*own;
    };
    const Case cases[] = {
        {kMusic, &EditArea::commonMusicKeywords, &settings::FolderEntry::musicKeywords},
        {kImage, &EditArea::commonImageKeywords, &settings::FolderEntry::imageKeywords},
        {kVideo, &EditArea::commonVideoKeywords, &settings::FolderEntry::videoKeywords},
        {kOther, &EditArea::commonOtherKeywords, &settings::FolderEntry::otherKeywords},
    };
    for (const Case& c : cases) {
        // Starting from an empty area leaves one common table and one own table filled, so a
        // dialog that reads the wrong one shows "own" or nothing.
        area = EditArea{};
        area.*c.common = tableOf({u"common " + c.label.toStdU16String()}, {u"mp3", u"jpg"});
        area.entry.*c.own = tableOf({u"own"}, {u"own"});
        // A keyword in slot 0 is shown too.
        settings::setFieldText((area.*c.common).slots[0].keyword, u"slot0");
        auto dialog = open(c.label, kOpenedFromMainMenu);

        // The dialog is never shown here, so isVisible() would be false for every widget;
        // isHidden() tells whether the box itself was hidden.
        EXPECT_TRUE(control<QCheckBox>(*dialog, "check1023")->isHidden());
        // Slot 0 comes before slot 1, and the empty slots 2 to 5 leave no blank rows.
        EXPECT_EQ(texts(list(*dialog, "list1002")),
                  QStringList({QStringLiteral("slot0"), QStringLiteral("common ") + c.label}));
        EXPECT_EQ(texts(list(*dialog, "list1035")), qtList({u"mp3", u"jpg"}));
        EXPECT_TRUE(control<QLineEdit>(*dialog, "edit1016")->text().isEmpty());
    }
}

TEST_F(KeywordDialogTest, FiveAndFiveAreStoredInTheirSlotsAndShownAgain) {
    // A field holds 64 UTF-16 units (128 bytes), so 63 characters and the terminator fill it
    // exactly.
    const std::u16string longest(63, u'k'); // fills a field up to its terminator
    const std::vector<std::u16string> keywords{u"!live", u"&mix", u"ライブ", u"k4", longest};
    const std::vector<std::u16string> extensions{u"mp3", u"*", u"フォルダ", u"ogg", u"flac"};
    auto dialog = open(kMusic, kOpenedFromMainMenu);
    for (const std::u16string& keyword : keywords) {
        add(*dialog, "edit1016", "button1029", keyword);
    }
    for (const std::u16string& extension : extensions) {
        add(*dialog, "edit1017", "button1032", extension);
    }
    click(*dialog, "ok");

    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    const KeywordTable& stored = area.commonMusicKeywords;
    // Five keywords take slots 1 to 5 and five extensions slots 0 to 4, which leaves the keyword
    // of slot 0 and the extension of slot 5 empty.
    EXPECT_TRUE(settings::fieldText(stored.slots[0].keyword).empty());
    EXPECT_TRUE(settings::fieldText(stored.slots[5].extension).empty());
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(settings::fieldText(stored.slots[i + 1].keyword), keywords[i]);
        EXPECT_EQ(settings::fieldText(stored.slots[i].extension), extensions[i]);
    }

    // The second dialog is filled from the area the first one stored into, so this checks that
    // reading uses the same slots as writing.
    auto again = open(kMusic, kOpenedFromMainMenu);
    EXPECT_EQ(texts(list(*again, "list1002")), qtList(keywords));
    EXPECT_EQ(texts(list(*again, "list1035")), qtList(extensions));
}

TEST_F(KeywordDialogTest, RefusedEditsShowAWarningAndLeaveTheListsAlone) {
    struct Case {
        const char* what;
        const char* list;
        const char* edit;
        const char* button;
        int entries;     // entries already in the list
        int selectedRow; // -1: none
        std::u16string text;
        std::u16string caption;
        std::u16string message;
    };
    const std::u16string tooLong(64, u'x');
    // An update with no row selected is held to the limit of five just as an add is. In the delete
    // case the text x in the edit box does not stand in for a selection.
    const Case cases[] = {
        {"sixth keyword", "list1002", "edit1016", "button1029", 5, -1, u"new", u"登録件数オーバー",
         u"キーワードの登録は最大５件までです"},
        {"sixth extension", "list1035", "edit1017", "button1032", 5, -1, u"new",
         u"登録件数オーバー", u"拡張子の登録は最大５件までです"},
        {"sixth by update", "list1002", "edit1016", "button1030", 5, -1, u"new",
         u"登録件数オーバー", u"キーワードの登録は最大５件までです"},
        {"empty keyword", "list1002", "edit1016", "button1029", 1, -1, u"", u"未入力エラー",
         u"キーワードが未入力です"},
        {"empty extension update", "list1035", "edit1017", "button1033", 2, 0, u"", u"未入力エラー",
         u"拡張子が未入力です"},
        {"delete without selection", "list1002", "edit1016", "button1031", 2, -1, u"x",
         u"未選択エラー", u"削除対象が選択されていません"},
        {"extension delete without selection", "list1035", "edit1017", "button1034", 2, -1, u"",
         u"未選択エラー", u"削除対象が選択されていません"},
        {"64-character keyword", "list1002", "edit1016", "button1029", 0, -1, tooLong,
         u"入力範囲エラー", u"入力された文字数が多すぎます"},
        {"64-character extension update", "list1035", "edit1017", "button1033", 1, 0, tooLong,
         u"入力範囲エラー", u"入力された文字数が多すぎます"},
    };
    for (const Case& c : cases) {
        const std::vector<std::u16string> five{u"e1", u"e2", u"e3", u"e4", u"e5"};
        const std::vector<std::u16string> present(five.begin(), five.begin() + c.entries);
        // The same entries go in as keywords and as extensions, so one set-up serves the cases of
        // both lists.
        area.commonImageKeywords = tableOf(present, present);
        boxes.shown.clear();
        auto dialog = open(kImage, kOpenedFromMainMenu);
        QListWidget* entries = list(*dialog, c.list);
        // The row is chosen before the text is typed, because selecting an entry copies it into
        // the edit box and would overwrite the text. Row -1 clears the selection.
        entries->setCurrentRow(c.selectedRow);
        type(*dialog, c.edit, QString::fromStdU16String(c.text));
        click(*dialog, c.button);

        // Has to stop the test on failure, since the next lines read element 0.
        ASSERT_EQ(boxes.shown.size(), 1u) << c.what;
        EXPECT_EQ(boxes.shown[0].caption, c.caption) << c.what;
        EXPECT_EQ(boxes.shown[0].text, c.message) << c.what;
        EXPECT_EQ(boxes.shown[0].icon, platform::MessageIcon::Warning) << c.what;
        EXPECT_EQ(texts(entries), qtList(present)) << c.what;
    }
}

TEST_F(KeywordDialogTest, SelectUpdateAndDeleteWorkOnTheChosenEntry) {
    area.commonVideoKeywords = tableOf({u"a", u"b", u"c"}, {});
    auto dialog = open(kVideo, kOpenedFromMainMenu);
    QListWidget* keywords = list(*dialog, "list1002");
    auto* edit = control<QLineEdit>(*dialog, "edit1016");

    // Selecting a row loads its text into the edit box; the update below then replaces that row in
    // place and empties the box.
    keywords->setCurrentRow(1);
    EXPECT_EQ(edit->text(), QStringLiteral("b"));
    add(*dialog, "edit1016", "button1030", u"B");
    EXPECT_EQ(texts(keywords), qtList({u"a", u"B", u"c"}));
    EXPECT_TRUE(edit->text().isEmpty());

    keywords->setCurrentRow(0);
    click(*dialog, "button1031");
    EXPECT_EQ(texts(keywords), qtList({u"B", u"c"}));
    EXPECT_TRUE(edit->text().isEmpty());
    // The removal leaves nothing selected.
    click(*dialog, "button1031");
    // The one box comes from the second delete; the first had a selection and raised none.
    EXPECT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(texts(keywords), qtList({u"B", u"c"}));
}

TEST_F(KeywordDialogTest, TextLeftInAnEditBoxIsNotStored) {
    area.commonOtherKeywords = tableOf({u"kept"}, {u"txt"});
    auto dialog = open(kOther, kOpenedFromMainMenu);
    // OK stores what is in the lists; text that was typed but never added with its button is
    // dropped, and without a warning.
    type(*dialog, "edit1016", QStringLiteral("typed"));
    type(*dialog, "edit1017", QStringLiteral("typed"));
    click(*dialog, "ok");

    EXPECT_TRUE(sameTable(area.commonOtherKeywords, tableOf({u"kept"}, {u"txt"})));
}

TEST_F(KeywordDialogTest, TheFoldersOwnTableChangesOnlyTheEditedEntry) {
    area.commonImageKeywords = tableOf({u"common"}, {u"png"});
    area.entry.imageKeywords = tableOf({u"own"}, {u"jpg"});
    // A copy of the whole area, so that the comparison at the end also catches a change to the
    // common tables, the use-common flags or any other field.
    const EditArea before = area;
    auto dialog = open(kImage, kOpenedFromFunctionSettings);
    EXPECT_FALSE(control<QCheckBox>(*dialog, "check1023")->isHidden());
    EXPECT_FALSE(control<QCheckBox>(*dialog, "check1023")->isChecked());
    EXPECT_EQ(texts(list(*dialog, "list1002")), qtList({u"own"}));
    add(*dialog, "edit1016", "button1029", u"more");
    click(*dialog, "ok");

    EditArea expected = before;
    // The new keyword follows the existing one, own in slot 1 and more in slot 2, while jpg keeps
    // extension slot 0.
    expected.entry.imageKeywords = tableOf({u"own", u"more"}, {u"jpg"});
    EXPECT_EQ(std::memcmp(&area, &expected, sizeof area), 0);
    // Opened from the function settings, OK changes the area alone: no file is written and the
    // image's common table stays zeroed.
    EXPECT_FALSE(tree.exists("data.dat"));
    EXPECT_TRUE(sameTable(image->commonImageKeywords, KeywordTable{}));
}

TEST_F(KeywordDialogTest, TheUseCommonChoiceIsStoredAtOnceAndSurvivesCancel) {
    area.commonVideoKeywords = tableOf({u"common"}, {u"mp4"});
    area.entry.videoKeywords = tableOf({u"own"}, {u"avi"});
    auto dialog = open(kVideo, kOpenedFromFunctionSettings);
    // Added to the list but not confirmed with OK. Ticking the box reloads both lists from the
    // common table, so this entry must vanish and never reach the folder's own table.
    add(*dialog, "edit1016", "button1029", u"unconfirmed");
    click(*dialog, "check1023");

    // Checked before any closing button is pressed, which shows that the click itself writes the
    // flag; Cancel then does not take it back.
    EXPECT_EQ(area.entry.videoUseCommon, 1u);
    EXPECT_EQ(texts(list(*dialog, "list1002")), qtList({u"common"}));
    EXPECT_EQ(texts(list(*dialog, "list1035")), qtList({u"mp4"}));
    click(*dialog, "cancel");

    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(area.entry.videoUseCommon, 1u);
    EXPECT_TRUE(sameTable(area.entry.videoKeywords, tableOf({u"own"}, {u"avi"})));
    EXPECT_FALSE(tree.exists("data.dat"));

    // Unticking from a folder that uses the common table goes back to its own table.
    auto reopened = open(kVideo, kOpenedFromFunctionSettings);
    EXPECT_TRUE(control<QCheckBox>(*reopened, "check1023")->isChecked());
    click(*reopened, "check1023");
    EXPECT_EQ(area.entry.videoUseCommon, 0u);
    EXPECT_EQ(texts(list(*reopened, "list1002")), qtList({u"own"}));
}

TEST_F(KeywordDialogTest, OkFromTheMainMenuReplacesOnlyTheImageTableInTheFile) {
    image->entryCount = 1;
    settings::setFieldText(image->entries[0].executionPath, u"/data/");
    image->commonMusicKeywords = tableOf({u"music"}, {u"mp3"});
    image->commonImageKeywords = tableOf({u"old"}, {u"bmp"});
    image->commonVideoKeywords = tableOf({u"video"}, {u"mp4"});
    image->commonOtherKeywords = tableOf({u"other"}, {u"zip"});
    // Brings the area into line with the image, so the dialog opens with old and bmp in its lists.
    settings::CopyImageStart(*image, area);
    // A byte copy taken before the dialog opens, because OK changes the image itself and it could
    // not serve as the reference afterwards.
    const auto before = settings::NewSettingsImage();
    std::memcpy(before.get(), image.get(), sizeof(SettingsData));

    auto dialog = open(kImage, kOpenedFromMainMenu);
    list(*dialog, "list1002")->setCurrentRow(0);
    // Removing old frees the first row, so new is stored in slot 1 again; bmp stays in extension
    // slot 0 and png follows in slot 1.
    click(*dialog, "button1031");
    add(*dialog, "edit1016", "button1029", u"new");
    add(*dialog, "edit1017", "button1032", u"png");
    click(*dialog, "ok");

    const std::string bytes = tree.read("data.dat");
    // Stops here on a wrong size, as the substr calls and index reads below need these bytes to be
    // present.
    ASSERT_EQ(bytes.size(), 2630068u);
    const char* original = reinterpret_cast<const char*>(before.get());
    // Header: count at 0, then the music, image, video and other tables of 1,536 bytes each.
    EXPECT_EQ(bytes.substr(0, 1540), std::string(original, 1540));
    // The image table starts at 4 + 1,536 = 1,540 and ends at 1,540 + 1,536 = 3,076; from there on
    // the file must equal the old image again.
    EXPECT_EQ(bytes.substr(3076), std::string(original + 3076, 2630068 - 3076));
    // The image table: slot k at 1540 + 256 k, its keyword at +0, its extension at +128.
    const auto utf16At = [&bytes](std::size_t at, std::size_t units) {
        std::u16string text;
        for (std::size_t i = 0; i < units; ++i) {
            text.push_back(
                static_cast<char16_t>(static_cast<unsigned char>(bytes[at + 2 * i]) |
                                      static_cast<unsigned char>(bytes[at + 2 * i + 1]) << 8));
        }
        return text;
    };
    // The length 4 is given so that the terminator is compared too. The three reads start at
    // 1,796, 1,668 and 1,924.
    EXPECT_EQ(utf16At(1540 + 256 * 1, 4), std::u16string(u"new\0", 4));
    EXPECT_EQ(utf16At(1540 + 128, 4), std::u16string(u"bmp\0", 4));
    EXPECT_EQ(utf16At(1540 + 256 + 128, 4), std::u16string(u"png\0", 4));
    const KeywordTable expected = tableOf({u"new"}, {u"bmp", u"png"});
    EXPECT_EQ(bytes.substr(1540, 1536),
              std::string(reinterpret_cast<const char*>(&expected), 1536));
    // Besides the file, OK from the main menu updates the image and the area, so the three copies
    // agree.
    EXPECT_TRUE(sameTable(image->commonImageKeywords, expected));
    EXPECT_TRUE(sameTable(area.commonImageKeywords, expected));
}

TEST_F(KeywordDialogTest, TheFocusedEditBoxIsLightCyanAndTheOtherWhite) {
    auto dialog = open(kMusic, kOpenedFromMainMenu);
    // A widget gets keyboard focus only in an active window, so this test has to show and activate
    // the dialog and let the events run.
    dialog->show();
    dialog->activateWindow();
    QApplication::processEvents();
    auto* keyword = control<QLineEdit>(*dialog, "edit1016");
    auto* extension = control<QLineEdit>(*dialog, "edit1017");
    const auto base = [](const QLineEdit* edit) { return edit->palette().color(QPalette::Base); };

    extension->setFocus();
    QApplication::processEvents();
    // Without real focus the colours below would prove nothing, so the test ends here.
    ASSERT_TRUE(extension->hasFocus());
    EXPECT_EQ(base(extension), QColor(192, 255, 255));
    EXPECT_EQ(base(keyword), QColor(Qt::white));

    // Moving the focus back checks that the box losing it returns to white, not just that the new
    // one is coloured.
    keyword->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(base(keyword), QColor(192, 255, 255));
    EXPECT_EQ(base(extension), QColor(Qt::white));
    dialog->hide();
}

} // namespace
