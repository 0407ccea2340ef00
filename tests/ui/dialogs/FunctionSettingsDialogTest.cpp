// The function-settings dialog on the offscreen platform: the folder list with add, update,
// delete and reordering, the items and their values, the editors a double-click opens, apply
// and cancel. The editors themselves are replaced by a recorder that may change the area.
#include "ui/dialogs/FunctionSettingsDialog.h"

#include "core/VimoLibrary.h"
#include "platform/QtText.h"
#include "tests/common/ByteFields.h"
#include "tests/common/RecordingMessageBox.h"
#include "tests/common/TempTree.h"

#include <QPushButton>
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
using platform::MessageIcon;
using testing_support::RecordingMessageBox;

using platform::toQString;

struct OpenedEditor {
    EditorKind editor;
    QString itemName;
    int commandIndex;
};

class FunctionSettings : public testing::Test {
protected:
    void addToImage(std::u16string_view path) {
        ASSERT_TRUE(setFieldText(image->entries[image->entryCount++].executionPath, path));
    }

    COption& open() {
        COption::Hooks hooks;
        hooks.applied = [this](const std::vector<int>& slots) { moved = slots; };
        hooks.openEditor = [this](EditorKind editor, const QString& name, int index,
                                  EditArea& area) {
            opened.push_back({editor, name, index});
            if (edit) {
                edit(area);
            }
        };
        hooks.newWorkingCopy = newWorkingCopy;
        dialog = std::make_unique<COption>(*image, file, library, hooks);
        return *dialog;
    }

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
    void doubleClickItem(int row) {
        QTreeWidget* items = list(names::kItemList);
        QTreeWidgetItem* item = items->topLevelItem(row);
        ASSERT_NE(item, nullptr);
        items->setCurrentItem(item);
        Q_EMIT items->itemDoubleClicked(item, 0);
    }
    QString value(int row) { return list(names::kItemList)->topLevelItem(row)->text(1); }
    // Types a path through the path editor of 全項目共通.
    void enterPath(std::u16string path) {
        select(names::kCategoryList, kCommonCategory);
        edit = [path](EditArea& area) {
            ASSERT_TRUE(setFieldText(area.entry.executionPath, path));
        };
        doubleClickItem(0);
        edit = nullptr;
    }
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
    std::function<std::unique_ptr<SettingsData>()> newWorkingCopy;
    std::function<void(EditArea&)> edit;
    std::vector<OpenedEditor> opened;
    std::optional<std::vector<int>> moved;
    std::unique_ptr<COption> dialog;
};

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
    enterPath(std::u16string(kPathFieldUnits - 1, u'x')); // the separator would not fit
    click(names::kAdd);
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, u"実行パスが長すぎます");
    EXPECT_TRUE(folderPaths().empty());
}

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
    click(names::kDelete);
    EXPECT_EQ(folderPaths(), (std::vector{toQString(u"/1/"), toQString(u"/2/"), toQString(u"/4/"),
                                          toQString(u"/5/")}));
    EXPECT_TRUE(list(names::kFolderList)->selectedItems().isEmpty());
    click(names::kApply);

    EXPECT_EQ(image->entryCount, 4u);
    EXPECT_EQ(fieldText(image->entries[2].executionPath), u"/4/");
    EXPECT_EQ(fieldText(image->entries[3].executionPath), u"/5/");
    const FolderEntry zero{};
    EXPECT_EQ(std::memcmp(&image->entries[4], &zero, sizeof zero), 0);
    ASSERT_TRUE(moved);
    EXPECT_EQ(std::vector<int>(moved->begin(), moved->begin() + 6),
              (std::vector<int>{0, 1, -1, 2, 3, -1}));
}

TEST_F(FunctionSettings, ArrowsMoveTheSelectedFolderExceptPastTheEnds) {
    const struct {
        int row;
        const char* button;
        std::vector<QString> order;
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

TEST_F(FunctionSettings, EditsAreLostWhenAnotherFolderIsSelectedAndOnApplyWithoutUpdate) {
    addToImage(u"/a/");
    addToImage(u"/b/");
    open();
    select(names::kFolderList, 0);
    select(names::kCategoryList, 1);
    edit = [](EditArea& area) { area.entry.wf.head.execute = 1; };
    doubleClickItem(0);
    EXPECT_EQ(value(0), toQString(u"する"));
    EXPECT_EQ(dialog->windowTitle(), toQString(u"機能設定*"));

    select(names::kFolderList, 1);
    EXPECT_EQ(dialog->windowTitle(), toQString(u"機能設定"));
    select(names::kFolderList, 0);
    EXPECT_EQ(value(0), toQString(u"しない"));

    doubleClickItem(0);
    click(names::kApply);
    EXPECT_EQ(image->entries[0].wf.head.execute, 0u);
}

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
    ASSERT_EQ(bytes.size(), sizeof(SettingsData));
    EXPECT_EQ(testing_support::get32(bytes, 0), 1u);
    std::u16string path;
    for (std::size_t at = 6148; bytes[at] != 0 || bytes[at + 1] != 0; at += 2) {
        path += static_cast<char16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
    }
    EXPECT_EQ(path, u"/data/a/");
}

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

TEST_F(FunctionSettings, AnIntervalOf0IsShownAndKeptAs60) {
    addToImage(u"/a/");
    open();
    select(names::kFolderList, 0);
    select(names::kCategoryList, 1);
    EXPECT_EQ(value(2), toQString(u"60"));
    EXPECT_EQ(dialog->editArea().entry.wf.head.intervalMinutes, 60);
}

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

TEST_F(FunctionSettings, ACommonTableSavedByTheKeywordDialogIsNotUndoneByApply) {
    addToImage(u"/a/");
    open();
    select(names::kFolderList, 0);
    select(names::kCategoryList, kMoveCategory);
    // What the keyword dialog does when it stores a common table.
    edit = [this](EditArea& area) {
        area.entry.musicUseCommon = 1;
        ASSERT_TRUE(setFieldText(area.commonMusicKeywords.slots[0].extension, u"mp3"));
        image->commonMusicKeywords = area.commonMusicKeywords;
    };
    doubleClickItem(7);
    EXPECT_EQ(value(7), toQString(u"mp3"));
    select(names::kFolderList, 0); // reloads the folder and the working copy's tables
    click(names::kApply);
    EXPECT_EQ(fieldText(image->commonMusicKeywords.slots[0].extension), u"mp3");
}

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
    ASSERT_TRUE(setFieldText(area.entry.musicKeywords.slots[1].keyword, u"live"));
    ASSERT_TRUE(setFieldText(area.entry.musicKeywords.slots[0].extension, u"mp3"));
    ASSERT_TRUE(setFieldText(area.entry.musicKeywords.slots[2].extension, u"wav"));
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
    EXPECT_EQ(ItemValueText(EditArea{}, 8, u"削除日付"), u"全てのファイルが対象");
}

} // namespace
} // namespace ui::dialogs
