// SPDX-License-Identifier: GPL-3.0-or-later
// The function-settings dialog on the offscreen platform: the folder list with add, update,
// delete and reordering, the items and their values, the editors a double-click opens, apply
// and cancel, the questions before edited values or a folder would go, and the tooltips of
// clipped cells. The editors themselves are replaced by a recorder that may change the area.
#include "ui/dialogs/FunctionSettingsDialog.h"

#include "core/VimoLibrary.h"
#include "platform/QtText.h"
#include "tests/common/ByteFields.h"
#include "tests/common/RecordingMessageBox.h"
#include "tests/common/TempTree.h"
#include "tests/common/Waiting.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui::dialogs {
namespace {

namespace names = function_settings;
using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;
using testing_support::RecordingMessageBox;

using platform::toQString;

// Drives the function settings dialog through its own widgets and checks four places a value can
// be in: the edit area, the working copy shown in the folder list, the live image and the data
// file. A test fills the image first, then calls open(), which builds the dialog with recording
// hooks; the helpers that find widgets need that dialog. Message boxes are answered from
// box.answer and kept in box.shown, so an answer has to be set before the action that asks. The
// item texts are tested at the end without a dialog.
struct OpenedEditor {
    EditorKind editor;
    QString itemName;
    int commandIndex;
};

class FunctionSettings : public testing::Test {
protected:
    // Has to run before open() for the folder to be in the dialog's list. A path that does not fit
    // its field fails the test and leaves the entry counted.
    void addToImage(std::u16string_view path) {
        ASSERT_TRUE(setFieldText(image->entries[image->entryCount++].executionPath, path));
    }

    // Can be called again within a test: it replaces the previous dialog and forgets its result.
    // The members opened, moved and box.shown keep what they hold, so loops that count on them
    // clear them themselves.
    COption& open() {
        COption::Hooks hooks;
        hooks.applied = [this](const std::vector<int>& slots) { moved = slots; };
        // Stands in for the modal editor: it notes the request, then lets edit change the area by
        // reference as a real editor would. With edit empty it acts like an editor closed without
        // a change.
        hooks.openEditor = [this](EditorKind editor, const QString& name, int index,
                                  EditArea& area) {
            opened.push_back({editor, name, index});
            if (edit) {
                edit(area);
            }
        };
        // Copied into the hooks here, so a test that wants another factory must set newWorkingCopy
        // before it calls open().
        hooks.newWorkingCopy = newWorkingCopy;
        closedWith.reset();
        dialog = std::make_unique<COption>(*image, file, library, hooks);
        QObject::connect(dialog.get(), &QDialog::finished,
                         [this](int result) { closedWith = result; });
        return *dialog;
    }

    // Uses EXPECT_NE because the ASSERT macros return without a value and so do not compile in a
    // function that returns one.
    QTreeWidget* list(const char* name) {
        auto* widget = dialog->findChild<QTreeWidget*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void click(const char* name) {
        auto* button = dialog->findChild<QPushButton*>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
    void select(const char* listName, int row) {
        QTreeWidget* widget = list(listName);
        widget->setCurrentItem(widget->topLevelItem(row));
    }
    // Emits the signal itself, so neither a shown window nor mouse coordinates are needed. The
    // item is made current first, as a real double-click would do. The editor hook has run by the
    // time this returns, which is why callers may clear edit right afterwards.
    void doubleClickItem(int row) {
        QTreeWidget* items = list(names::kItemList);
        QTreeWidgetItem* item = items->topLevelItem(row);
        ASSERT_NE(item, nullptr);
        items->setCurrentItem(item);
        Q_EMIT items->itemDoubleClicked(item, 0);
    }
    // Column 1 of the item list holds the value, for the category selected at that moment.
    QString value(int row) { return list(names::kItemList)->topLevelItem(row)->text(1); }
    // Types a path through the path editor of 全項目共通.
    void enterPath(std::u16string path) {
        select(names::kCategoryList, kCommonCategory);
        // The path is captured by value, so the function object stays valid on its own for as long
        // as edit holds it.
        edit = [path](EditArea& area) {
            ASSERT_TRUE(setFieldText(area.entry.executionPath, path));
        };
        doubleClickItem(0);
        edit = nullptr;
    }
    // Opens on the folders /a/ and /b/ with 重複ファイル削除's 処理実行 of /a/ edited to する
    // but not updated.
    void openWithAnEditedFolder() {
        // A new image for each use, since applying in one case would otherwise show in the next.
        // The dialog of the case before was built on the old image, so open() has to follow before
        // a helper touches the dialog.
        image = NewSettingsImage();
        addToImage(u"/a/");
        addToImage(u"/b/");
        open();
        select(names::kFolderList, 0);
        select(names::kCategoryList, 1);
        edit = [](EditArea& area) { area.entry.wf.head.execute = 1; };
        doubleClickItem(0);
        edit = nullptr;
    }
    // Asks for the selection and not the current item: Qt keeps the two apart, and a list can have
    // a current row with nothing selected. Gives -1 when no row is selected.
    int selectedFolder() {
        const QList<QTreeWidgetItem*> selected = list(names::kFolderList)->selectedItems();
        return selected.isEmpty() ? -1 : list(names::kFolderList)->indexOfTopLevelItem(selected[0]);
    }
    // The WF column of a folder row: what the working copy holds for the folder.
    QString storedExecute(int row) { return list(names::kFolderList)->topLevelItem(row)->text(2); }
    std::vector<QString> folderPaths() {
        std::vector<QString> paths;
        QTreeWidget* folders = list(names::kFolderList);
        for (int row = 0; row < folders->topLevelItemCount(); ++row) {
            paths.push_back(folders->topLevelItem(row)->text(0));
        }
        return paths;
    }

    testing_support::TempTree tree;
    RecordingMessageBox box;
    core::CVimoLibrary library;
    std::unique_ptr<SettingsData> image = NewSettingsImage();
    std::u16string file = tree.path("Dustra_INF V2.dat");
    // Empty unless a test sets it; one test uses it to make the working copy fail.
    std::function<std::unique_ptr<SettingsData>()> newWorkingCopy;
    std::function<void(EditArea&)> edit;
    std::vector<OpenedEditor> opened;
    // Set when the dialog reports an apply, so an empty value proves that nothing was applied.
    // Indexed by the old slot, it holds the folder's new slot, or -1 where no folder is left.
    std::optional<std::vector<int>> moved;
    std::optional<int> closedWith; // the result the dialog closed with
    // Declared last and so destroyed first, while the image, the library and the message box it
    // works with still exist.
    std::unique_ptr<COption> dialog;
};

// The actions that leave the folder being edited.
enum class Action { AnotherFolder, Apply, Cancel };

std::string nameOf(Action action) {
    // No default label, so a compiler can warn when an enumerator is added without a name. The
    // return after the switch covers values outside the enumeration.
    switch (action) {
    case Action::AnotherFolder:
        return "another folder";
    case Action::Apply:
        return "反映";
    case Action::Cancel:
        return "キャンセル";
    }
    return {};
}

std::string nameOf(MessageAnswer answer) {
    switch (answer) {
    case MessageAnswer::Yes:
        return "はい";
    case MessageAnswer::No:
        return "いいえ";
    case MessageAnswer::Cancel:
        return "キャンセル";
    case MessageAnswer::Ok:
        return "OK";
    }
    return {};
}

// An empty path is refused with a warning; "/data/a" is stored as "/data/a/". After a successful
// add the area is empty again, the title loses its star and the category list is back on 全項目共通,
// ready for the next folder.
TEST_F(FunctionSettings, AddWithAnEmptyPathIsRefusedAndAPathGetsItsSeparator) {
    open();
    click(names::kAdd);
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, u"対象のフォルダが指定されていません");
    EXPECT_EQ(box.shown[0].caption, u"Error");
    EXPECT_EQ(box.shown[0].icon, MessageIcon::Warning);
    EXPECT_TRUE(folderPaths().empty());

    enterPath(u"/data/a");
    EXPECT_EQ(dialog->windowTitle(), toQString(u"機能設定*"));
    click(names::kAdd);

    EXPECT_EQ(folderPaths(), std::vector<QString>{toQString(u"/data/a/")});
    EXPECT_EQ(list(names::kFolderList)->topLevelItem(0)->text(2), toQString(u"しない"));
    EXPECT_EQ(dialog->windowTitle(), toQString(u"機能設定"));
    EXPECT_EQ(list(names::kCategoryList)->currentItem()->text(0), toQString(u"全項目共通"));
    EXPECT_EQ(value(0), QString());
}

TEST_F(FunctionSettings, TextsLongerThanTheirFieldAreRefused) {
    open();
    // The path alone still fits, with its closing zero, in a field of kPathFieldUnits units, so
    // the editor accepts it. The added separator would take the place of the zero, so it is the
    // add that refuses.
    enterPath(std::u16string(kPathFieldUnits - 1, u'x')); // the separator would not fit
    click(names::kAdd);
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, u"実行パスが長すぎます");
    EXPECT_TRUE(folderPaths().empty());
}

// The path is left empty on purpose: the single message is the one about the limit, which shows
// that the full list is checked before the path. With 260 folders stored, the next add is the
// 261st.
TEST_F(FunctionSettings, The261stFolderIsRefusedEvenWithAnEmptyPath) {
    for (std::size_t i = 0; i < kMaxEntries; ++i) {
        const std::string number = std::to_string(i);
        addToImage(u"/f" + std::u16string(number.begin(), number.end()) + u"/");
    }
    open();
    click(names::kAdd);
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, u"これ以上登録できません");
    EXPECT_EQ(list(names::kFolderList)->topLevelItemCount(), 260);
}

TEST_F(FunctionSettings, DeletingTheMiddleFolderClosesTheGapAndTellsWhereFoldersWent) {
    for (std::u16string path : {u"/1/", u"/2/", u"/3/", u"/4/", u"/5/"}) {
        addToImage(path);
    }
    open();
    select(names::kFolderList, 2);
    // Deleting asks first; without this answer the folder might stay.
    box.answer = MessageAnswer::Yes;
    click(names::kDelete);
    EXPECT_EQ(folderPaths(), (std::vector{toQString(u"/1/"), toQString(u"/2/"), toQString(u"/4/"),
                                          toQString(u"/5/")}));
    EXPECT_TRUE(list(names::kFolderList)->selectedItems().isEmpty());
    click(names::kApply);

    EXPECT_EQ(image->entryCount, 4u);
    EXPECT_EQ(fieldText(image->entries[2].executionPath), u"/4/");
    EXPECT_EQ(fieldText(image->entries[3].executionPath), u"/5/");
    // After five folders become four, slot 4 is the one vacated. Comparing its bytes with a zero
    // entry shows that no remainder of "/5/" is left behind the last folder.
    const FolderEntry zero{};
    EXPECT_EQ(std::memcmp(&image->entries[4], &zero, sizeof zero), 0);
    ASSERT_TRUE(moved);
    // Read by old slot: "/1/" and "/2/" stay at 0 and 1, "/3/" is gone (-1), "/4/" moves from 3 to
    // 2 and "/5/" from 4 to 3. Slot 5 had no folder, hence -1.
    EXPECT_EQ(std::vector<int>(moved->begin(), moved->begin() + 6),
              (std::vector<int>{0, 1, -1, 2, 3, -1}));
}

TEST_F(FunctionSettings, ArrowsMoveTheSelectedFolderExceptPastTheEnds) {
    const struct {
        int row;
        const char* button;
        std::vector<QString> order;
        // The new slot of each old one. Moving row 1 up gives {1, 0, 2}: "/a/" went from 0 to 1
        // and "/b/" from 1 to 0. A swap reads the same in both directions, so it is the deletion
        // test that fixes the direction of this table.
        std::vector<int> newSlots;
    } cases[] = {
        {0, names::kUp, {toQString(u"/a/"), toQString(u"/b/"), toQString(u"/c/")}, {0, 1, 2}},
        {2, names::kDown, {toQString(u"/a/"), toQString(u"/b/"), toQString(u"/c/")}, {0, 1, 2}},
        {1, names::kUp, {toQString(u"/b/"), toQString(u"/a/"), toQString(u"/c/")}, {1, 0, 2}},
        {1, names::kDown, {toQString(u"/a/"), toQString(u"/c/"), toQString(u"/b/")}, {0, 2, 1}},
    };
    for (std::u16string path : {u"/a/", u"/b/", u"/c/"}) {
        addToImage(path);
    }
    // Applying writes the new order into the live image, so each case starts by copying the first
    // order back. The image object itself stays where it is.
    const auto original = std::make_unique<SettingsData>(*image);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " on row " + std::to_string(c.row));
        *image = *original;
        open();
        select(names::kFolderList, c.row);
        click(c.button);
        EXPECT_EQ(folderPaths(), c.order);
        click(names::kApply);
        ASSERT_TRUE(moved);
        EXPECT_EQ(std::vector<int>(moved->begin(), moved->begin() + 3), c.newSlots);
        EXPECT_EQ(toQString(fieldText(image->entries[0].executionPath)), c.order[0]);
    }
}

// Answering No throws the edit away in both places where it is asked. The category stays selected
// while the folders change, so value(0) goes on reading 処理実行. Coming back to the first folder
// raises no question, as nothing is edited then; the second question comes from the apply.
TEST_F(FunctionSettings, EditsAnsweredNoAreLostWhenAnotherFolderIsSelectedAndOnApply) {
    addToImage(u"/a/");
    addToImage(u"/b/");
    box.answer = MessageAnswer::No;
    open();
    select(names::kFolderList, 0);
    select(names::kCategoryList, 1);
    edit = [](EditArea& area) { area.entry.wf.head.execute = 1; };
    doubleClickItem(0);
    EXPECT_EQ(value(0), toQString(u"する"));
    EXPECT_EQ(dialog->windowTitle(), toQString(u"機能設定*"));

    select(names::kFolderList, 1);
    EXPECT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(dialog->windowTitle(), toQString(u"機能設定"));
    select(names::kFolderList, 0);
    EXPECT_EQ(value(0), toQString(u"しない"));

    // The function in edit is still set, so this double-click makes the same change again.
    doubleClickItem(0);
    click(names::kApply);
    EXPECT_EQ(box.shown.size(), 2u);
    EXPECT_EQ(image->entries[0].wf.head.execute, 0u);
}

// Three ways of leaving an edited folder, each with three answers. Yes stores the values and goes
// on, No drops them and goes on, Cancel stops the action and leaves the folder selected with its
// edit. Yes on the way to another folder leaves 0 in the area because the area then holds "/b/".
// Yes on キャンセル stores into the working copy alone: the dialog closes as rejected and the live
// image keeps 0.
TEST_F(FunctionSettings, LeavingEditedValuesAsksWhetherToUpdateThemFirst) {
    const struct {
        Action action;
        MessageAnswer answer;
        bool stored;                // the working copy took the edited value
        std::uint32_t areaExecute;  // the value the area holds afterwards
        bool marked;                // the area's values are still marked as edited
        int selected;               // the folder row selected afterwards
        std::optional<int> closed;  // the result the dialog closed with
        std::uint32_t imageExecute; // the live image's value afterwards
    } cases[] = {
        {Action::AnotherFolder, MessageAnswer::Yes, true, 0, false, 1, {}, 0},
        {Action::AnotherFolder, MessageAnswer::No, false, 0, false, 1, {}, 0},
        {Action::AnotherFolder, MessageAnswer::Cancel, false, 1, true, 0, {}, 0},
        {Action::Apply, MessageAnswer::Yes, true, 1, false, 0, QDialog::Accepted, 1},
        {Action::Apply, MessageAnswer::No, false, 0, false, 0, QDialog::Accepted, 0},
        {Action::Apply, MessageAnswer::Cancel, false, 1, true, 0, {}, 0},
        {Action::Cancel, MessageAnswer::Yes, true, 1, false, 0, QDialog::Rejected, 0},
        {Action::Cancel, MessageAnswer::No, false, 0, false, 0, QDialog::Rejected, 0},
        {Action::Cancel, MessageAnswer::Cancel, false, 1, true, 0, {}, 0},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(nameOf(c.action) + ", " + nameOf(c.answer));
        // A file name of its own for each case, so that a file written by an earlier apply cannot
        // be taken for this one's.
        const std::string fileName = "case" + std::to_string(++number) + ".dat";
        file = tree.path(fileName);
        openWithAnEditedFolder();
        box.shown.clear();
        box.answer = c.answer;
        // open() does not clear this, and an earlier case may have applied.
        moved.reset();

        switch (c.action) {
        case Action::AnotherFolder:
            select(names::kFolderList, 1);
            break;
        case Action::Apply:
            click(names::kApply);
            break;
        case Action::Cancel:
            click(names::kCancel);
            break;
        }

        ASSERT_EQ(box.shown.size(), 1u);
        EXPECT_EQ(box.shown[0].caption, u"機能設定");
        EXPECT_EQ(box.shown[0].text, u"変更を更新しますか？");
        EXPECT_EQ(box.shown[0].icon, MessageIcon::Question);
        EXPECT_EQ(box.shown[0].buttons, MessageButtons::YesNoCancel);
        EXPECT_EQ(box.shown[0].defaultAnswer, MessageAnswer::Yes);
        // The closed dialog is hidden but not destroyed, since the fixture owns it, so its lists
        // and area can still be read here.
        EXPECT_EQ(storedExecute(0), toQString(c.stored ? u"する" : u"しない"));
        EXPECT_EQ(storedExecute(1), toQString(u"しない"));
        EXPECT_EQ(dialog->editArea().entry.wf.head.execute, c.areaExecute);
        EXPECT_EQ(value(0), toQString(c.areaExecute != 0 ? u"する" : u"しない"));
        EXPECT_EQ(dialog->windowTitle(), toQString(c.marked ? u"機能設定*" : u"機能設定"));
        EXPECT_EQ(selectedFolder(), c.selected);
        EXPECT_EQ(closedWith, c.closed);
        // An empty optional compares unequal to a value, so cases where the dialog stays open
        // count as not applied. The slot report and the data file must both agree with this.
        const bool applied = c.closed == QDialog::Accepted;
        EXPECT_EQ(moved.has_value(), applied);
        EXPECT_EQ(tree.exists(fileName), applied);
        EXPECT_EQ(image->entries[0].wf.head.execute, c.imageExecute);
    }
}

TEST_F(FunctionSettings, NothingEditedMeansNoQuestion) {
    const struct {
        Action action;
        int selected;
        std::optional<int> closed;
    } cases[] = {
        {Action::AnotherFolder, 1, {}},
        {Action::Apply, 0, QDialog::Accepted},
        {Action::Cancel, 0, QDialog::Rejected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(nameOf(c.action));
        image = NewSettingsImage();
        addToImage(u"/a/");
        addToImage(u"/b/");
        open();
        select(names::kFolderList, 0);
        select(names::kCategoryList, 1);
        // Opening an editor is not enough to mark the folder as edited; the recorder runs here
        // with edit empty.
        doubleClickItem(0); // an editor closed without a change
        ASSERT_EQ(opened.size(), 1u);
        opened.clear();
        box.answer = MessageAnswer::Cancel; // would stop the action if it were asked

        switch (c.action) {
        case Action::AnotherFolder:
            select(names::kFolderList, 1);
            break;
        case Action::Apply:
            click(names::kApply);
            break;
        case Action::Cancel:
            click(names::kCancel);
            break;
        }
        EXPECT_TRUE(box.shown.empty());
        EXPECT_EQ(selectedFolder(), c.selected);
        EXPECT_EQ(closedWith, c.closed);
    }
}

// With Yes to the question, the update itself can still fail, here on an empty path. The action
// that raised the question must then stop too, or the edited values would be lost. Two boxes
// appear for each attempt, the question and then the refusal, so the count goes from 2 to 4 after
// the apply.
TEST_F(FunctionSettings, ARefusedUpdateKeepsTheFolderAndItsEditedValues) {
    addToImage(u"/a/");
    addToImage(u"/b/");
    open();
    select(names::kFolderList, 0);
    // No category has been chosen yet: the dialog opens on 全項目共通, whose row 0 is the path.
    edit = [](EditArea& area) { ASSERT_TRUE(setFieldText(area.entry.executionPath, u"")); };
    doubleClickItem(0);
    box.answer = MessageAnswer::Yes;

    select(names::kFolderList, 1);
    ASSERT_EQ(box.shown.size(), 2u);
    EXPECT_EQ(box.shown[0].text, u"変更を更新しますか？");
    EXPECT_EQ(box.shown[1].text, u"対象のフォルダが指定されていません");
    EXPECT_EQ(selectedFolder(), 0);
    EXPECT_EQ(dialog->windowTitle(), toQString(u"機能設定*"));
    EXPECT_EQ(fieldText(dialog->editArea().entry.executionPath), u"");
    EXPECT_EQ(folderPaths(), (std::vector{toQString(u"/a/"), toQString(u"/b/")}));

    click(names::kApply); // refused the same way: the dialog stays open
    EXPECT_EQ(box.shown.size(), 4u);
    EXPECT_FALSE(closedWith);
    EXPECT_FALSE(moved);
}

// An update has to follow the edited folder and not its old row number. Moving "/b/" up puts it at
// row 0 and "/a/" at row 1; the update must then write to row 0 and leave "/a/" with しない. The
// cases never apply, so the image filled once serves all three.
TEST_F(FunctionSettings, TheEditedFolderKeepsItsValuesWhenClickedAgainOrMoved) {
    const struct {
        const char* button; // nullptr: a click on the folder itself
        int row;            // where the edited folder is afterwards
        std::vector<QString> order;
    } cases[] = {
        {nullptr, 1, {toQString(u"/a/"), toQString(u"/b/"), toQString(u"/c/")}},
        {names::kUp, 0, {toQString(u"/b/"), toQString(u"/a/"), toQString(u"/c/")}},
        {names::kDown, 2, {toQString(u"/a/"), toQString(u"/c/"), toQString(u"/b/")}},
    };
    for (std::u16string path : {u"/a/", u"/b/", u"/c/"}) {
        addToImage(path);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button ? c.button : "click");
        open();
        select(names::kFolderList, 1);
        select(names::kCategoryList, 1);
        edit = [](EditArea& area) { area.entry.wf.head.execute = 1; };
        doubleClickItem(0);
        edit = nullptr;

        if (c.button) {
            click(c.button);
        } else {
            QTreeWidget* folders = list(names::kFolderList);
            // The folder is current already, so selecting it again would signal no change; a click
            // on it has to be emitted directly.
            Q_EMIT folders->itemClicked(folders->topLevelItem(1), 0);
        }
        EXPECT_TRUE(box.shown.empty());
        EXPECT_EQ(folderPaths(), c.order);
        EXPECT_EQ(selectedFolder(), c.row);
        EXPECT_EQ(value(0), toQString(u"する"));
        EXPECT_EQ(dialog->windowTitle(), toQString(u"機能設定*"));

        click(names::kUpdate); // into the edited folder, wherever it went
        EXPECT_EQ(storedExecute(c.row), toQString(u"する"));
        EXPECT_EQ(folderPaths()[static_cast<std::size_t>(c.row)], toQString(u"/b/"));
        for (int row = 0; row < 3; ++row) {
            if (row != c.row) {
                EXPECT_EQ(storedExecute(row), toQString(u"しない")) << row;
            }
        }
    }
}

// One question covers both the folder and its edited values: no second box asks about the edit.
// Yes also empties the area, so the execute value is 0 and the star is gone. The default answer is
// No, so that pressing Enter by reflex deletes nothing.
TEST_F(FunctionSettings, DeleteAsksBeforeTheFolderGoes) {
    const struct {
        MessageAnswer answer;
        std::vector<QString> folders;
        int selected;
    } cases[] = {
        {MessageAnswer::Yes, {toQString(u"/a/"), toQString(u"/c/")}, -1},
        {MessageAnswer::No, {toQString(u"/a/"), toQString(u"/b/"), toQString(u"/c/")}, 1},
    };
    for (std::u16string path : {u"/a/", u"/b/", u"/c/"}) {
        addToImage(path);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(nameOf(c.answer));
        open();
        select(names::kFolderList, 1);
        select(names::kCategoryList, 1);
        edit = [](EditArea& area) { area.entry.wf.head.execute = 1; };
        doubleClickItem(0);
        edit = nullptr;
        // The member box outlives each dialog, so the question of the case before is removed
        // before this one is counted.
        box.shown.clear();
        box.answer = c.answer;

        click(names::kDelete);
        ASSERT_EQ(box.shown.size(), 1u);
        EXPECT_EQ(box.shown[0].caption, u"機能設定");
        EXPECT_EQ(box.shown[0].text, u"選択したフォルダの登録を削除しますか？\n\n/b/");
        EXPECT_EQ(box.shown[0].icon, MessageIcon::Question);
        EXPECT_EQ(box.shown[0].buttons, MessageButtons::YesNo);
        EXPECT_EQ(box.shown[0].defaultAnswer, MessageAnswer::No);
        EXPECT_EQ(folderPaths(), c.folders);
        EXPECT_EQ(selectedFolder(), c.selected);
        // No leaves even the edited values as they were.
        const bool kept = c.answer == MessageAnswer::No;
        EXPECT_EQ(dialog->editArea().entry.wf.head.execute, kept ? 1u : 0u);
        EXPECT_EQ(dialog->windowTitle(), toQString(kept ? u"機能設定*" : u"機能設定"));
    }
}

// Checks both ways in which a cell can be cut: by a column narrower than its text and by the edge
// of the view. The help event is sent by hand to the viewport, so no mouse has to rest over the
// cell.
TEST_F(FunctionSettings, ClippedValueAndExplanationCellsShowTheirWholeTextAsTooltip) {
    addToImage(u"/a/");
    open();
    dialog->resize(1400, 560);
    dialog->show();
    select(names::kFolderList, 0);
    select(names::kCategoryList, 8); // 日付別一括削除: its 削除日付 row has long texts
    QTreeWidget* items = list(names::kItemList);
    enum class Room { Wide, Narrow, PastTheViewsEdge };
    const struct {
        int column;
        Room room; // the column wide enough for the text, narrower, or cut by the view's edge
    } cases[] = {
        // The unclipped cases first: no tooltip has been shown before them.
        {1, Room::Wide},
        {2, Room::Wide},
        {1, Room::Narrow},
        {2, Room::Narrow},
        {1, Room::PastTheViewsEdge},
        {2, Room::PastTheViewsEdge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + " " + std::to_string(static_cast<int>(c.room)));
        QTreeWidgetItem* item = items->topLevelItem(6);
        const QString text = item->text(c.column);
        ASSERT_FALSE(text.isEmpty());
        const int needed = items->fontMetrics().horizontalAdvance(text);
        // A narrow width for all columns first, so that the position of the tested column does not
        // depend on the case before.
        for (int column = 0; column < items->columnCount(); ++column) {
            items->setColumnWidth(column, 20);
        }
        // Narrow gives half the room the text needs. The other two cases give 40 pixels more than
        // needed, so in the last one the column is wide enough and only the view's edge cuts the
        // text.
        items->setColumnWidth(c.column, c.room == Room::Narrow ? needed / 2 : needed + 40);
        if (c.room == Room::PastTheViewsEdge) {
            // The column starts where only half the text is left before the view's edge.
            const int start = items->viewport()->width() - needed / 2;
            // Widens column 0 until the tested column begins at start; the 20 added back is column
            // 0's present width. With a viewport of 700 and a text of 300, start is 550. Column 1
            // lies at 20, so column 0 becomes 550 - 20 + 20 = 550 and column 1 begins there.
            items->setColumnWidth(0, start - items->header()->sectionPosition(c.column) + 20);
        }
        // Guards the set-up: at least a quarter of the text's width must lie inside the viewport,
        // or the point used below could miss the visible part of the cell.
        ASSERT_LE(items->header()->sectionPosition(c.column),
                  items->viewport()->width() - needed / 4);
        // The item's rectangle spans the whole row, so it is cut down to the tested column.
        const QRect cell = items->visualItemRect(item).intersected(
            QRect(items->header()->sectionViewportPosition(c.column), 0,
                  items->header()->sectionSize(c.column), items->viewport()->height()));
        ASSERT_FALSE(cell.isEmpty());
        // Near the left end of the cell, because in the last case its middle may lie beyond the
        // view's edge.
        const QPoint at(cell.left() + 2, cell.center().y());
        QHelpEvent event(QEvent::ToolTip, at, items->viewport()->mapToGlobal(at));
        QApplication::sendEvent(items->viewport(), &event);
        const bool clipped = c.room != Room::Wide;
        // The event is left unaccepted when there is nothing to show, which tells a missing
        // tooltip from an empty one.
        EXPECT_EQ(event.isAccepted(), clipped);
        if (clipped) {
            EXPECT_EQ(QToolTip::text(), text);
        } else {
            EXPECT_NE(QToolTip::text(), text);
        }
    }
    // Qt has one tooltip for the whole program; hiding it keeps the text out of later tests.
    QToolTip::hideText();
}

// The edit goes through two steps: the update brings it into the working copy, seen in the folder
// list, and the apply brings it from there into the live image.
TEST_F(FunctionSettings, UpdateStoresTheEditsOfTheSelectedFolder) {
    addToImage(u"/a/");
    open();
    select(names::kFolderList, 0);
    select(names::kCategoryList, 1);
    edit = [](EditArea& area) { area.entry.wf.head.execute = 1; };
    doubleClickItem(0);
    click(names::kUpdate);
    EXPECT_EQ(list(names::kFolderList)->topLevelItem(0)->text(2), toQString(u"する"));
    click(names::kApply);
    EXPECT_EQ(image->entries[0].wf.head.execute, 1u);
}

TEST_F(FunctionSettings, ApplyWritesTheDataFileAndReplacesTheLiveImage) {
    open();
    auto* apply = dialog->findChild<QPushButton*>(QLatin1String(names::kApply));
    EXPECT_TRUE(apply->isDefault()); // the Enter key applies
    enterPath(u"/data/a");
    click(names::kAdd);
    click(names::kApply);

    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(image->entryCount, 1u);
    EXPECT_EQ(fieldText(image->entries[0].executionPath), u"/data/a/");
    const std::string bytes = tree.read("Dustra_INF V2.dat");
    // The file is as long as the structure in memory and begins with the entry count, so a change
    // to the layout of SettingsData changes the file too.
    ASSERT_EQ(bytes.size(), sizeof(SettingsData));
    EXPECT_EQ(testing_support::get32(bytes, 0), 1u);
    std::u16string path;
    // Reads the first folder's path from the file as 16-bit units, low byte first, up to a zero
    // unit. Both bytes have to be tested: '/' is stored as 2F 00, so a single zero byte does not
    // end the text. The casts to unsigned char keep bytes from 80 upwards from being sign-extended
    // before they are joined.
    for (std::size_t at = 6148; bytes[at] != 0 || bytes[at + 1] != 0; at += 2) {
        path += static_cast<char16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
    }
    EXPECT_EQ(path, u"/data/a/");
}

// The add had succeeded, but in the working copy alone. Cancelling drops that copy, so the image
// still counts no folder, no file appears and no slots are reported.
TEST_F(FunctionSettings, CancelLeavesTheImageAndTheFileAsTheyWere) {
    open();
    enterPath(u"/data/a");
    click(names::kAdd);
    click(names::kCancel);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(image->entryCount, 0u);
    EXPECT_FALSE(tree.exists("Dustra_INF V2.dat"));
    EXPECT_FALSE(moved);
}

// The replacement is made in the edit area when the folder is loaded and not just in the text
// shown, so a later update stores 60.
TEST_F(FunctionSettings, AnIntervalOf0IsShownAndKeptAs60) {
    addToImage(u"/a/");
    open();
    select(names::kFolderList, 0);
    select(names::kCategoryList, 1);
    EXPECT_EQ(value(2), toQString(u"60"));
    EXPECT_EQ(dialog->editArea().entry.wf.head.intervalMinutes, 60);
}

// Runs without a folder, since the items of an empty area can be edited before an add. The command
// index handed to the editor is the row in the category list. The full-width space at the start of
// some names is part of the item's name and is passed on with it.
TEST_F(FunctionSettings, ADoubleClickOpensTheItemsEditorWithNameAndCommandIndex) {
    const struct {
        int category;
        int row;
        EditorKind editor;
        std::u16string_view name;
    } cases[] = {
        {0, 0, EditorKind::Path, u"実行パス"},
        {1, 0, EditorKind::Check, u"処理実行"},
        {9, 4, EditorKind::CheckEdit, u"サブフォルダ"},
        {5, 5, EditorKind::Check, u"読み取り専用でも削除"},
        {6, 6, EditorKind::Size, u"サイズ"},
        {8, 6, EditorKind::Edit, u"削除日付"},
        {7, 1, EditorKind::Path, u"予備実行パス"},
        {7, 4, EditorKind::Edit, u"共通キーワード"},
        {7, 15, EditorKind::Path, u"　他系移動先"},
        {7, 7, EditorKind::Keyword, u"　音楽系キーワード"},
    };
    open();
    for (const auto& c : cases) {
        // Joins both numbers for the failure message: category 7, row 15 reads as 715.
        SCOPED_TRACE(c.category * 100 + c.row);
        opened.clear();
        select(names::kCategoryList, c.category);
        doubleClickItem(c.row);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].editor, c.editor);
        EXPECT_EQ(opened[0].itemName, toQString(c.name));
        EXPECT_EQ(opened[0].commandIndex, c.category);
        EXPECT_EQ(dialog->windowTitle(), toQString(u"機能設定")); // nothing changed
    }
}

// The keyboard opens the selected item's editor as a double-click does, with F2 or Space; Enter
// still applies and closes the dialog.
TEST_F(FunctionSettings, F2AndSpaceOpenTheSelectedItemsEditorAndEnterStillApplies) {
    addToImage(u"/a/");
    open();
    dialog->show();
    dialog->activateWindow();
    // Key events follow the focus, and the list gets it only in an active window, so the test
    // waits for the activation instead of assuming it.
    ASSERT_TRUE(testing_support::processEventsUntil(
        [&] { return QApplication::activeWindow() == dialog.get(); }));
    select(names::kFolderList, 0);
    select(names::kCategoryList, 1);
    QTreeWidget* items = list(names::kItemList);
    const struct {
        Qt::Key key;
        int row;
    } cases[] = {{Qt::Key_F2, 1}, {Qt::Key_Space, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        opened.clear();
        select(names::kItemList, c.row);
        items->setFocus();
        QTest::keyClick(items, c.key);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].itemName, items->topLevelItem(c.row)->text(0));
        EXPECT_EQ(opened[0].commandIndex, 1);
    }
    // The list does not use up the Return key, so it reaches the dialog, where the default button
    // 反映 takes it. Nothing was edited, so no question comes between.
    QTest::keyClick(items, Qt::Key_Return);
    EXPECT_EQ(closedWith, QDialog::Accepted);
}

// The common table is saved outside the dialog's own apply, straight into the live image. The
// dialog's working copy was made earlier, and apply replaces the live image with it. Unless that
// copy takes over the saved table, its older one would wipe out "mp3", even when the folder's
// other edits are refused with No.
TEST_F(FunctionSettings, ACommonTableSavedByTheKeywordDialogIsNotUndoneByApply) {
    addToImage(u"/a/");
    open();
    select(names::kFolderList, 0);
    select(names::kCategoryList, kMoveCategory);
    // What the keyword dialog does when it stores a common table.
    edit = [this](EditArea& area) {
        // With this flag the item shows the common table instead of the folder's own, which is why
        // value(7) reads "mp3" below.
        area.entry.musicUseCommon = 1;
        ASSERT_TRUE(setFieldText(area.commonMusicKeywords.slots[0].extension, u"mp3"));
        image->commonMusicKeywords = area.commonMusicKeywords;
    };
    doubleClickItem(7);
    EXPECT_EQ(value(7), toQString(u"mp3"));
    // The folder is selected already, so this raises no question; the count of one further down
    // belongs to the apply.
    select(names::kFolderList, 0);
    // いいえ to the question on apply reloads the folder and the working copy's tables.
    box.answer = MessageAnswer::No;
    click(names::kApply);
    EXPECT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(closedWith, QDialog::Accepted);
    EXPECT_EQ(fieldText(image->commonMusicKeywords.slots[0].extension), u"mp3");
}

// A factory that returns null stands for failed allocation. exec() must then return at once as
// rejected; if it opened the dialog, the test would wait in its event loop. One message in all
// shows that construction and exec() do not both report it.
TEST_F(FunctionSettings, TheDialogRefusesToOpenWithoutItsWorkingCopy) {
    addToImage(u"/a/");
    newWorkingCopy = [] { return std::unique_ptr<SettingsData>(); };
    open();
    EXPECT_EQ(dialog->exec(), QDialog::Rejected);
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].caption, u"Error");
    EXPECT_EQ(box.shown[0].text, u"ヒープ領域が不足しています");
    EXPECT_EQ(image->entryCount, 1u);
}

TEST_F(FunctionSettings, EverySecondItemRowHasItsOwnColour) {
    open();
    QTreeWidget* items = list(names::kItemList);
    EXPECT_TRUE(items->alternatingRowColors());
    EXPECT_EQ(items->palette().color(QPalette::AlternateBase), QColor(220, 220, 255));
}

// Checks the texts directly on an edit area. A subfolder flag with depth 0 means all levels, with
// depth 3 "3階層分", and no flag means none. The size row joins value, unit and comparison: 100, 2
// and 2 give "100MByteより大きい".
TEST(FunctionSettingsValues, ShowTheEntryAsTheItemTablesDescribe) {
    EditArea area;
    area.entry.wf.includeSubfolders = 1;
    area.entry.ff.includeSubfolders = 1;
    area.entry.ff.subfolderDepth = 3;
    area.entry.sz.sizeValue = 100;
    area.entry.sz.sizeUnit = 2;
    area.entry.sz.sizeCompare = 2;
    area.entry.pk.dayCount = 7;
    area.entry.imageUseCommon = 1;
    // The keyword sits in slot 1 and "mp3" in slot 0, yet the expected text is "live,mp3,wav":
    // keywords come before extensions whatever their slots, and empty fields leave no commas.
    ASSERT_TRUE(setFieldText(area.entry.musicKeywords.slots[1].keyword, u"live"));
    ASSERT_TRUE(setFieldText(area.entry.musicKeywords.slots[0].extension, u"mp3"));
    ASSERT_TRUE(setFieldText(area.entry.musicKeywords.slots[2].extension, u"wav"));
    // Shown for the image item because imageUseCommon is set above. The music item has no such
    // flag, so it lists the folder's own table.
    ASSERT_TRUE(setFieldText(area.commonImageKeywords.slots[0].extension, u"jpg"));
    const struct {
        int category;
        std::u16string_view item;
        std::u16string_view text;
    } cases[] = {
        {1, u"サブフォルダ", u"全階層チェックする"},
        {2, u"サブフォルダ", u"3階層分チェックする"},
        {3, u"サブフォルダ", u"チェックしない"},
        {9, u"サブフォルダ", u"全階層チェックする"}, // SW descends by itself
        {4, u"ゴミ箱に入れる", u"入れない"},
        {5, u"読み取り専用でも削除", u"削除しない"},
        {6, u"サイズ", u"100MByteより大きい"},
        {8, u"削除日付", u"7日前以前に更新されたファイルが対象"},
        {7, u"　音楽系キーワード", u"live,mp3,wav"},
        {7, u"　画像系キーワード", u"jpg"},
        {7, u"音楽系処理", u"しない"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category);
        EXPECT_EQ(ItemValueText(area, c.category, c.item), c.text);
    }
    // A day count of 0 sets no limit, so the text says that all files are covered instead of
    // naming a number of days.
    EXPECT_EQ(ItemValueText(EditArea{}, 8, u"削除日付"), u"全てのファイルが対象");
}

} // namespace
} // namespace ui::dialogs
