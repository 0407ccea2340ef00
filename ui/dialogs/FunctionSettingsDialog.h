// SPDX-License-Identifier: GPL-3.0-or-later
// The function-settings dialog: the list of registered folders, the categories of their
// commands and each category's items with their values; add, update, delete and reorder
// folders, edit items through the value editors and the keyword dialog, apply to the live
// settings image and the data file. Values edited for a folder but not yet taken by 更新 are
// never dropped without asking: choosing another folder, 反映 and キャンセル ask first.
#pragma once

#include "settings/SettingsData.h"
#include "ui/dialogs/FunctionItems.h"
#include "ui/dialogs/WindowGeometry.h"

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPushButton;
class QTreeWidget;

namespace core {
class CVimoLibrary;
}

namespace ui::dialogs {

// The dialogs edit the settings image, whose types they name as their own.
using namespace ::settings;

// Object names of the controls, for tests and style sheets.
namespace function_settings {
inline constexpr char kFolderList[] = "folderList";
inline constexpr char kCategoryList[] = "categoryList";
inline constexpr char kItemList[] = "itemList";
inline constexpr char kAdd[] = "add";
inline constexpr char kUpdate[] = "update";
inline constexpr char kDelete[] = "delete";
inline constexpr char kUp[] = "up";
inline constexpr char kDown[] = "down";
inline constexpr char kApply[] = "apply";
inline constexpr char kCancel[] = "cancel";
} // namespace function_settings

class COption : public ScreenFittedDialog {
public:
    // Runs the editor of an item modally on the area: the item name and the category's command
    // index, as the editors and the keyword dialog take them.
    using EditorOpener = std::function<void(EditorKind editor, const QString& itemName,
                                            int commandIndex, EditArea& area)>;

    struct Hooks {
        // After an apply replaced the live image: how folders moved, old slot → new slot (-1
        // for a deleted folder), so that queued rows follow their folder or are dropped.
        std::function<void(const std::vector<int>& newSlotOfOldSlot)> applied;
        // The editors' runner; by default the dialogs of the value editors and the keyword
        // dialog.
        EditorOpener openEditor;
        // The working copy's allocation; by default a zero-filled image on the heap.
        std::function<std::unique_ptr<SettingsData>()> newWorkingCopy;
    };
    COption(SettingsData& image, std::u16string imagePath, core::CVimoLibrary& library,
            Hooks hooks = {}, QWidget* parent = nullptr);
    ~COption() override;

    // The area the editors work on: the edited entry and the dialog's copies of the common
    // tables.
    const EditArea& editArea() const { return *area_; }

    // Without a working copy the dialog shows why and closes at once.
    int exec() override;

    void accept() override; // 反映
    void reject() override; // キャンセル, Escape and the close box

private:
    void buildControls();
    void fillCategoryList();
    void fillFolderList();
    void showCategory();
    void showValues();
    void setModified(bool modified);

    void onFolderSelected();
    // Puts the folder list's selection back on the folder being edited, without loading it.
    void keepEditedFolderSelected();
    // Before an action that would drop the values edited for the folder being edited: asks
    // whether to update them first. True when the action may go on (the values updated or
    // dropped, or nothing to ask about); false when it is cancelled or the update refused.
    bool settleEditedValues();
    void onItemDoubleClicked(int row);
    void runEditor(EditorKind editor, const QString& itemName, int commandIndex);

    void addFolder();
    void updateFolder();
    // What 更新 stores: the edited entry into the folder's row and slot and the common tables;
    // false (after a message) when the path is refused.
    bool storeEditedEntry(int row);
    void deleteFolder();
    void moveFolder(int step);
    void finishEdit();

    // Completes the edited path with its separator; false (after a message) when it is empty
    // or too long for its field.
    bool completeExecutionPath();
    void setFolderRow(int row, const FolderEntry& entry);
    void storeCommonTables();
    int selectedFolderRow() const;
    int selectedCategory() const;

    SettingsData& image_;
    std::u16string imagePath_;
    core::CVimoLibrary& library_;
    Hooks hooks_;
    std::unique_ptr<SettingsData> working_;
    std::unique_ptr<EditArea> area_ = std::make_unique<EditArea>();
    // The slot each working slot held when the dialog opened; -1 for a folder added since.
    std::vector<int> originalSlots_;
    // Whether the area holds edits that no 更新 or 追加 has taken (the title's marker).
    bool modified_ = false;
    // The folder row the dialog last took as selected: the one 更新 stores into; -1 for none.
    int editedRow_ = -1;

    QTreeWidget* folderList_ = nullptr;
    QTreeWidget* categoryList_ = nullptr;
    QTreeWidget* itemList_ = nullptr;
};

} // namespace ui::dialogs
