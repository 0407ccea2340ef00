// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/FunctionSettingsDialog.h"

#include "core/VimoLibrary.h"
#include "platform/MessageBox.h"
#include "platform/QtText.h"
#include "ui/dialogs/DialogParts.h"
#include "ui/dialogs/KeywordDialog.h"
#include "ui/dialogs/ValueEditors.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QPalette>
#include <QPushButton>
#include <QShortcut>
#include <QStringList>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace ui::dialogs {
namespace {

using platform::toQString;

namespace names = function_settings;

// Runs the settings dialog on three levels of data: image_ is the live settings, working_ a copy
// of them, and area_ the one folder entry being edited together with the common keyword tables.
// Selecting a folder loads area_ from working_, editors change area_, and add or update stores it
// back; accept writes working_ to the file and into image_, while reject drops it. editedRow_ and
// modified_ tell whose values area_ holds and whether they were changed, and settleEditedValues
// asks about them when the selection changes or the dialog closes. originalSlots_ runs parallel to
// the entries in use and must change with them.
constexpr std::u16string_view kCaption = u"機能設定";
constexpr std::u16string_view kModifiedCaption = u"機能設定*";
constexpr std::u16string_view kErrorCaption = u"Error";
constexpr std::u16string_view kUpdateQuestion = u"変更を更新しますか？";
constexpr std::u16string_view kDeleteQuestion = u"選択したフォルダの登録を削除しますか？\n\n";
constexpr char16_t kSeparator = u'/';
// Equals the -1 that indexOfTopLevelItem returns for an unknown item; topLevelItem answers it with
// null, so it can be passed on to Qt.
constexpr int kNoRow = -1;
constexpr std::int32_t kOutOfMemory = 1010;
constexpr std::int32_t kImpossibleValue = 8888;

// QString holds UTF-16 units, so the cast changes only the type. The units are copied, and the
// result does not depend on the QString's lifetime.
std::u16string u16(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<std::size_t>(text.size()));
}

void showWarning(std::u16string_view text) {
    platform::MessageRequest request;
    request.caption = kErrorCaption;
    request.text = text;
    request.icon = platform::MessageIcon::Warning;
    platform::showMessage(request);
}

// The caller picks the default answer: Yes for the update question, No for a deletion, where a
// mistaken confirmation costs a folder.
platform::MessageAnswer ask(std::u16string text, platform::MessageButtons buttons,
                            platform::MessageAnswer defaultAnswer) {
    platform::MessageRequest request;
    request.caption = kCaption;
    request.text = std::move(text);
    request.icon = platform::MessageIcon::Question;
    request.buttons = buttons;
    request.defaultAnswer = defaultAnswer;
    return platform::showMessage(request);
}

struct Column {
    std::u16string_view title;
    int width;
};

// A report list: single full-row selection, no sorting, columns the user may drag.
QTreeWidget* newReportList(const char* objectName, std::initializer_list<Column> columns,
                           QWidget* parent) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QString::fromLatin1(objectName));
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows must stay in slot order, because a folder's row number is used directly as the index
    // into working_->entries and originalSlots_.
    list->setSortingEnabled(false);
    list->header()->setSectionsMovable(true);
    list->header()->setSectionsClickable(false);
    list->header()->setStretchLastSection(false);
    QStringList titles;
    for (const Column& column : columns) {
        titles.append(toQString(column.title));
    }
    // The labels create the columns, so they come before the widths; a width set for a column that
    // does not exist yet is ignored.
    list->setHeaderLabels(titles);
    int index = 0;
    for (const Column& column : columns) {
        list->setColumnWidth(index++, column.width);
    }
    return list;
}

// Asks for the selected item and not the current one, as Qt can keep a current item that is not
// selected. Without a selection the result is kNoRow.
int selectedRowOf(const QTreeWidget* list) {
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? kNoRow : list->indexOfTopLevelItem(selected.front());
}

// A key that works while the list has the keyboard focus.
QShortcut* newListKey(const QKeySequence& key, QTreeWidget* list) {
    auto* shortcut = new QShortcut(key, list);
    // Keeps Delete pressed in the item list from removing a folder.
    shortcut->setContext(Qt::WidgetShortcut);
    return shortcut;
}

QPushButton* newButton(std::u16string_view text, const char* objectName, QWidget* parent) {
    auto* button = new QPushButton(toQString(text), parent);
    button->setObjectName(QString::fromLatin1(objectName));
    // Buttons in a QDialog are auto-default and take over Enter while they have the focus. Turned
    // off, Enter stays with the one button that buildControls makes the default.
    button->setAutoDefault(false);
    return button;
}

// The three overloads copy the same four tables in the directions the dialog needs. A table added
// to one has to be added to the others, or it gets lost on the way between image_, working_ and
// area_.
void copyCommonTables(const EditArea& from, SettingsData& to) {
    to.commonMusicKeywords = from.commonMusicKeywords;
    to.commonImageKeywords = from.commonImageKeywords;
    to.commonVideoKeywords = from.commonVideoKeywords;
    to.commonOtherKeywords = from.commonOtherKeywords;
}

void copyCommonTables(const SettingsData& from, EditArea& to) {
    to.commonMusicKeywords = from.commonMusicKeywords;
    to.commonImageKeywords = from.commonImageKeywords;
    to.commonVideoKeywords = from.commonVideoKeywords;
    to.commonOtherKeywords = from.commonOtherKeywords;
}

void copyCommonTables(const SettingsData& from, SettingsData& to) {
    to.commonMusicKeywords = from.commonMusicKeywords;
    to.commonImageKeywords = from.commonImageKeywords;
    to.commonVideoKeywords = from.commonVideoKeywords;
    to.commonOtherKeywords = from.commonOtherKeywords;
}

// Compares raw bytes, so a difference in the unused tail of a fixed-size text field counts as a
// change too.
bool sameBytes(const EditArea& a, const EditArea& b) {
    return std::memcmp(&a, &b, sizeof(EditArea)) == 0;
}

} // namespace

// Builds the controls first, since the fill methods need the lists. If no working copy could be
// made, the constructor stops with the folder list empty and working_ null, and exec then refuses
// to open the dialog.
COption::COption(SettingsData& image, std::u16string imagePath, core::CVimoLibrary& library,
                 Hooks hooks, QWidget* parent)
    : ScreenFittedDialog(parent), image_(image), imagePath_(std::move(imagePath)),
      library_(library), hooks_(std::move(hooks)) {
    working_ = hooks_.newWorkingCopy ? hooks_.newWorkingCopy() : NewSettingsImage();
    buildControls();
    setModified(false);
    fillCategoryList();
    if (!working_) {
        return;
    }
    *working_ = image_;
    // At the start each folder stands in its own old slot, so three folders give 0, 1, 2. Add,
    // delete and move keep this list in step, and accept reads the slot changes from it.
    for (std::uint32_t slot = 0; slot < working_->entryCount; ++slot) {
        originalSlots_.push_back(static_cast<int>(slot));
    }
    fillFolderList();
    copyCommonTables(image_, *area_);
    // fillCategoryList blocks the list's signals, so selecting the first category there has not
    // filled the item list yet.
    showCategory();
}

COption::~COption() = default;

// Connects the signals while the lists are still empty. Code that later changes the rows or the
// selection of the folder or category list has to block signals wherever the handlers must not
// run.
void COption::buildControls() {
    folderList_ = newReportList(names::kFolderList,
                                {{u"実行フォルダ", 260},
                                 {u"TR - 共通キーワード", 150},
                                 {u"WF - 処理判定", 100},
                                 {u"FF - 処理判定", 100},
                                 {u"EM - 処理判定", 100},
                                 {u"EX - 処理判定", 100},
                                 {u"BL - 処理判定", 100},
                                 {u"SZ - 処理判定", 100},
                                 {u"TR - 処理判定", 100},
                                 {u"PK - 処理判定", 100},
                                 {u"SW - 処理判定", 100}},
                                this);
    categoryList_ = newReportList(names::kCategoryList, {{u"カテゴリ", 180}}, this);
    itemList_ =
        newReportList(names::kItemList, {{u"項目", 150}, {u"値", 200}, {u"内容", 350}}, this);
    // Every second row on its own colour, as the item rows are read across three columns.
    QPalette itemPalette = itemList_->palette();
    itemPalette.setColor(QPalette::AlternateBase, QColor(220, 220, 255));
    itemList_->setPalette(itemPalette);
    itemList_->setAlternatingRowColors(true);
    // 値 and 内容 are often longer than their columns, and the folders' paths than theirs; the
    // columns also reach past the lists' right edges: a cut cell ends in an ellipsis where it is
    // cut and shows its whole text as a tooltip.
    auto* clippedTips = new ClippedTextToolTips(itemList_);
    itemList_->setItemDelegateForColumn(1, clippedTips);
    itemList_->setItemDelegateForColumn(2, clippedTips);
    folderList_->setItemDelegate(new ClippedTextToolTips(folderList_));

    auto* up = newButton(u"▲", names::kUp, this);
    auto* down = newButton(u"▼", names::kDown, this);
    for (QPushButton* arrow : {up, down}) {
        // The width follows the arrow's glyph in the current font plus 12 pixels; the expanding
        // height lets the two arrows share the height of the folder list.
        arrow->setFixedWidth(arrow->fontMetrics().horizontalAdvance(arrow->text()) + 12);
        arrow->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    auto* add = newButton(u"追加(&R)", names::kAdd, this);
    auto* update = newButton(u"更新(&U)", names::kUpdate, this);
    auto* remove = newButton(u"削除(&D)", names::kDelete, this);
    auto* apply = newButton(u"反映(&A)", names::kApply, this);
    auto* cancel = newButton(u"キャンセル", names::kCancel, this);
    // Makes Enter apply the dialog, also while another button has the focus.
    apply->setDefault(true);

    auto* arrows = new QVBoxLayout;
    arrows->addWidget(up);
    arrows->addWidget(down);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folderList_, 1);
    folderRow->addLayout(arrows);
    // The category list takes 114 parts of the width, the item list 294, as in the layout.
    auto* itemRow = new QHBoxLayout;
    itemRow->addWidget(categoryList_, 114);
    itemRow->addWidget(itemList_, 294);
    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(update);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    buttons->addWidget(apply);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(folderRow, 1);
    layout->addLayout(itemRow, 1);
    layout->addWidget(separator);
    layout->addLayout(buttons);
    resize(760, 560);
    // Tab goes as the eye does: the folders and their arrows, the categories, the items, then
    // the buttons from left to right.
    const std::array<QWidget*, 10> tabOrder{folderList_, up,     down,   categoryList_, itemList_,
                                            add,         update, remove, apply,         cancel};
    // Each call places one widget after its predecessor, so the pairs must be linked from front to
    // back.
    for (std::size_t at = 1; at < tabOrder.size(); ++at) {
        setTabOrder(tabOrder[at - 1], tabOrder[at]);
    }

    // Both signals are needed. Clicking the row already selected changes no selection, but has to
    // reload the folder after finishEdit has emptied the edited entry. A click on another row may
    // run the handler twice; the second run just loads the same values again.
    connect(folderList_, &QTreeWidget::itemSelectionChanged, this, [this] { onFolderSelected(); });
    connect(folderList_, &QTreeWidget::itemClicked, this, [this] { onFolderSelected(); });
    // Changing the category needs no question about edited values: area_ holds the settings of all
    // commands at once, so nothing is lost.
    connect(categoryList_, &QTreeWidget::itemSelectionChanged, this, [this] { showCategory(); });
    connect(itemList_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        onItemDoubleClicked(itemList_->indexOfTopLevelItem(item));
    });
    connect(newListKey(QKeySequence(Qt::Key_Delete), folderList_), &QShortcut::activated, this,
            [this] { deleteFolder(); });
    // F2 and Space open the selected item's editor, as a double-click does.
    for (const Qt::Key key : {Qt::Key_F2, Qt::Key_Space}) {
        connect(newListKey(QKeySequence(key), itemList_), &QShortcut::activated, this,
                [this] { onItemDoubleClicked(selectedRowOf(itemList_)); });
    }
    connect(add, &QPushButton::clicked, this, [this] { addFolder(); });
    connect(update, &QPushButton::clicked, this, [this] { updateFolder(); });
    connect(remove, &QPushButton::clicked, this, [this] { deleteFolder(); });
    connect(up, &QPushButton::clicked, this, [this] { moveFolder(-1); });
    connect(down, &QPushButton::clicked, this, [this] { moveFolder(1); });
    connect(apply, &QPushButton::clicked, this, [this] { accept(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

int COption::exec() {
    if (!working_) {
        // Without its working copy the dialog would edit the live image directly.
        library_.vErrorFunc(kOutOfMemory);
        return QDialog::Rejected;
    }
    return QDialog::exec();
}

// The flag and the asterisk in the caption change together here, so modified_ should not be set
// directly.
void COption::setModified(bool modified) {
    modified_ = modified;
    setWindowTitle(toQString(modified ? kModifiedCaption : kCaption));
}

void COption::fillCategoryList() {
    // Clearing and selecting would otherwise run showCategory on a half-filled list. Callers call
    // it themselves afterwards.
    const QSignalBlocker blocker(categoryList_);
    categoryList_->clear();
    for (int category = 0; category < kCategoryCount; ++category) {
        categoryList_->addTopLevelItem(
            new QTreeWidgetItem(QStringList{toQString(CategoryName(category))}));
    }
    categoryList_->setCurrentItem(categoryList_->topLevelItem(kCommonCategory));
}

void COption::fillFolderList() {
    // Keeps onFolderSelected from running while the rows are built.
    const QSignalBlocker blocker(folderList_);
    folderList_->clear();
    for (const FolderEntry& entry : working_->entriesInUse()) {
        folderList_->addTopLevelItem(new QTreeWidgetItem(folderList_));
        setFolderRow(folderList_->topLevelItemCount() - 1, entry);
    }
}

void COption::setFolderRow(int row, const FolderEntry& entry) {
    QTreeWidgetItem* item = folderList_->topLevelItem(row);
    const auto texts = FolderRowTexts(entry);
    for (int column = 0; column < kFolderColumnCount; ++column) {
        item->setText(column, toQString(texts[static_cast<std::size_t>(column)]));
    }
}

int COption::selectedFolderRow() const { return selectedRowOf(folderList_); }

int COption::selectedCategory() const { return selectedRowOf(categoryList_); }

// Rebuilds the rows with an empty value column, which showValues then fills. With no category
// selected the row table is empty and the list stays blank.
void COption::showCategory() {
    itemList_->clear();
    for (const ItemRow& row : ItemRowsOf(selectedCategory())) {
        itemList_->addTopLevelItem(new QTreeWidgetItem(
            QStringList{toQString(row.name), QString(), toQString(row.explanation)}));
    }
    showValues();
}

void COption::showValues() {
    if (!working_) {
        return;
    }
    const int category = selectedCategory();
    // Comes before the texts are made, so that a stored 0 is shown as 60. The repair changes area_
    // only and does not mark the dialog as modified.
    RepairInterval(area_->entry, category);
    // Reported again on each refresh of the SZ rows, also after an editor closes, for as long as
    // the unit is out of range.
    if (CommandOfCategory(category) == settings::CommandId::SZ &&
        HasImpossibleSizeUnit(area_->entry)) {
        library_.vErrorFunc(kImpossibleValue);
    }
    for (int row = 0; row < itemList_->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = itemList_->topLevelItem(row);
        // The name in column 0 is the lookup key, so that column must hold the table's text
        // unchanged.
        item->setText(1, toQString(ItemValueText(*area_, category, u16(item->text(0)))));
    }
}

// Loads the selected folder into area_, once the values of the folder edited before are settled.
// The list has already moved its selection when this runs, so editedRow_ still names the old
// folder and the selected row the new one.
void COption::onFolderSelected() {
    if (!working_) {
        return;
    }
    const int row = selectedFolderRow();
    if (row == editedRow_ && modified_) {
        // A click on the folder being edited: its edited values stay.
        return;
    }
    if (row != editedRow_ && !settleEditedValues()) {
        keepEditedFolderSelected();
        return;
    }
    // Set before the early return below, so that losing the selection also ends the edit. In that
    // case area_ keeps its last values.
    setModified(false);
    editedRow_ = row;
    if (row == kNoRow) {
        return;
    }
    area_->entry = working_->entries[row];
    // The common tables are reloaded with the entry, so edits to them that were not stored do not
    // carry over to the next folder.
    copyCommonTables(*working_, *area_);
    showValues();
}

void COption::keepEditedFolderSelected() {
    // Without the blocker, selecting the old row again would call onFolderSelected from within
    // itself.
    const QSignalBlocker blocker(folderList_);
    if (editedRow_ == kNoRow) {
        folderList_->clearSelection();
        folderList_->setCurrentItem(nullptr);
        return;
    }
    folderList_->setCurrentItem(folderList_->topLevelItem(editedRow_));
}

// Returns true when the caller may go on, with the edited values stored, discarded or not in need
// of a question. False means that the user cancelled or that the execution path was refused, and
// the caller must leave everything as it is.
bool COption::settleEditedValues() {
    // Values typed for a folder not yet added have no folder that 更新 could store them into.
    if (!working_ || !modified_ || editedRow_ == kNoRow) {
        return true;
    }
    switch (ask(std::u16string(kUpdateQuestion), platform::MessageButtons::YesNoCancel,
                platform::MessageAnswer::Yes)) {
    case platform::MessageAnswer::Yes:
        // Stores into editedRow_ and not the selected row, because the selection may already stand
        // on another folder.
        if (!storeEditedEntry(editedRow_)) {
            return false;
        }
        setModified(false);
        return true;
    case platform::MessageAnswer::No:
        // Back to the folder's values in the working copy.
        area_->entry = working_->entries[editedRow_];
        copyCommonTables(*working_, *area_);
        setModified(false);
        showValues();
        return true;
    case platform::MessageAnswer::Cancel:
    case platform::MessageAnswer::Ok: // not an answer of this box: taken as Cancel
        break;
    }
    return false;
}

// Row -1, which F2 or Space passes when no item is selected, gives a null item and ends here.
void COption::onItemDoubleClicked(int row) {
    QTreeWidgetItem* item = itemList_->topLevelItem(row);
    if (!item || !working_) {
        return;
    }
    const QString itemName = item->text(0);
    const std::optional<EditorKind> editor = EditorForItem(u16(itemName));
    if (!editor) {
        return;
    }
    // The editors' results are not used; whether something changed is found by comparing area_
    // with this copy afterwards. It includes the common tables, so a change to them counts as
    // well.
    const EditArea snapshot = *area_;
    runEditor(*editor, itemName, selectedCategory());
    if (*editor == EditorKind::Keyword) {
        // The keyword dialog saves a common table to the live image at once; the working copy
        // follows, so that neither a later selection nor the apply brings the old table back.
        copyCommonTables(image_, *working_);
    }
    // Runs before the comparison because it repairs the interval. If an editor leaves 0 where 60
    // was, the repair restores 60 and nothing counts as changed; where 30 was, the 60 differs and
    // the dialog becomes modified.
    showValues();
    if (!sameBytes(snapshot, *area_)) {
        setModified(true);
    }
}

// A set openEditor hook takes the place of the dialogs and works on area_ directly. Otherwise a
// modal dialog runs, and the method returns when it has closed.
void COption::runEditor(EditorKind editor, const QString& itemName, int commandIndex) {
    if (hooks_.openEditor) {
        hooks_.openEditor(editor, itemName, commandIndex, *area_);
        return;
    }
    const EditorContext context{area_->entry, library_};
    switch (editor) {
    case EditorKind::Check:
        CCheckDialog(context, itemName, commandIndex, this).exec();
        return;
    case EditorKind::CheckEdit:
        CCheckEditDialog(context, itemName, commandIndex, this).exec();
        return;
    case EditorKind::Edit:
        CEditDialog(context, itemName, commandIndex, this).exec();
        return;
    case EditorKind::Path:
        CPathDialog(context, itemName, commandIndex, this).exec();
        return;
    case EditorKind::Size:
        CSizeDialog(context, itemName, commandIndex, this).exec();
        return;
    case EditorKind::Keyword:
        CTRSet(itemName, commandIndex, *area_, image_, imagePath_, this).exec();
        return;
    }
}

// Makes the path end in a separator, so /data becomes /data/ and a path that already ends in one
// is unchanged. The field is written only on success, so a refused path stays as the user typed
// it.
bool COption::completeExecutionPath() {
    std::u16string path(fieldText(area_->entry.executionPath));
    if (path.empty() || path.back() != kSeparator) {
        path += kSeparator;
    }
    // An empty path has become a lone separator by now. A path of just / gives the same length and
    // is refused too.
    if (path.size() == 1) {
        showWarning(u"対象のフォルダが指定されていません");
        itemList_->setCurrentItem(itemList_->topLevelItem(0));
        return false;
    }
    if (!setFieldText(area_->entry.executionPath, path)) {
        // The separator would not fit: the path is refused rather than cut into another one.
        showWarning(u"実行パスが長すぎます");
        return false;
    }
    return true;
}

// The common tables belong to no single folder, so storing one folder's edit replaces them for the
// others as well.
void COption::storeCommonTables() { copyCommonTables(*area_, *working_); }

// Stores the edited values as a new last folder, even when they were loaded from an existing one.
// That folder's stored entry stays as it was, which makes this a way to copy a folder.
void COption::addFolder() {
    if (folderList_->topLevelItemCount() >= static_cast<int>(kMaxEntries)) {
        showWarning(u"これ以上登録できません");
        return;
    }
    if (!completeExecutionPath()) {
        return;
    }
    // The new row's number is also the first free slot, since the list has one row for each entry
    // in use.
    const int row = folderList_->topLevelItemCount();
    {
        const QSignalBlocker blocker(folderList_);
        folderList_->addTopLevelItem(new QTreeWidgetItem(folderList_));
    }
    setFolderRow(row, area_->entry);
    working_->entries[row] = area_->entry;
    storeCommonTables();
    working_->entryCount += 1;
    // -1 marks a folder without an old slot; accept leaves it out of the slot table.
    originalSlots_.push_back(-1);
    finishEdit();
}

void COption::updateFolder() {
    const int row = selectedFolderRow();
    if (working_->entryCount == 0 || row == kNoRow) {
        return;
    }
    if (!storeEditedEntry(row)) {
        return;
    }
    finishEdit();
}

// The path is completed first, so the row and the stored entry both get the final path. If it is
// refused, neither is touched.
bool COption::storeEditedEntry(int row) {
    if (!completeExecutionPath()) {
        return false;
    }
    setFolderRow(row, area_->entry);
    working_->entries[row] = area_->entry;
    storeCommonTables();
    return true;
}

// Edited values of the deleted folder go without the update question, since there is no folder
// left to store them in.
void COption::deleteFolder() {
    const int row = selectedFolderRow();
    if (working_->entryCount == 0 || row == kNoRow) {
        return;
    }
    const std::u16string question = std::u16string(kDeleteQuestion) +
                                    std::u16string(fieldText(working_->entries[row].executionPath));
    if (ask(question, platform::MessageButtons::YesNo, platform::MessageAnswer::No) !=
        platform::MessageAnswer::Yes) {
        return;
    }
    {
        // Taking the row out may make Qt select a neighbour. The handler would then run while the
        // list and the entries no longer match.
        const QSignalBlocker blocker(folderList_);
        delete folderList_->takeTopLevelItem(row);
        folderList_->clearSelection();
        folderList_->setCurrentItem(nullptr);
    }
    // Every later folder moves down by one slot, and the last slot in use becomes zero.
    std::move(working_->entries + row + 1, working_->entries + working_->entryCount,
              working_->entries + row);
    // Uses the count before it is lowered: with 4 folders and row 1 deleted, slots 2 and 3 have
    // moved to 1 and 2, and slot 3 is cleared.
    working_->entries[working_->entryCount - 1] = FolderEntry{};
    working_->entryCount -= 1;
    // The erased old slot now appears nowhere in the list, which is how accept reports the folder
    // as gone.
    originalSlots_.erase(originalSlots_.begin() + row);
    // The old row number may now belong to the next folder, so it must not remain as the edited
    // one.
    editedRow_ = kNoRow;
    area_->entry = FolderEntry{};
    storeCommonTables();
    finishEdit();
}

// Swaps the folder with its neighbour, step -1 being up and 1 down. The list items stay in place
// and exchange their texts, while entries and old slots are swapped together.
void COption::moveFolder(int step) {
    const int row = selectedFolderRow();
    const int target = row + step;
    // The row needs a test of its own: with no selection it is -1, and a step of 1 would give the
    // valid target 0.
    if (row == kNoRow || target < 0 || target >= folderList_->topLevelItemCount()) {
        return;
    }
    std::swap(working_->entries[row], working_->entries[target]);
    std::swap(originalSlots_[static_cast<std::size_t>(row)],
              originalSlots_[static_cast<std::size_t>(target)]);
    {
        const QSignalBlocker blocker(folderList_);
        setFolderRow(row, working_->entries[row]);
        setFolderRow(target, working_->entries[target]);
    }
    // The folder being edited is the moved one, now in the target row: selecting it there
    // keeps its edited values, and without any loads it as any selection does.
    editedRow_ = target;
    // This runs onFolderSelected at once, so editedRow_ must already name the target. With the old
    // row there, a modified folder would bring up the update question merely for being moved.
    folderList_->setCurrentItem(folderList_->topLevelItem(target));
    // The click put the focus on the arrow button; back on the list, the cursor keys and Delete
    // work again.
    folderList_->setFocus();
}

// Ends an edit after add, update or delete: the entry is emptied and the common category shown.
// The common tables in area_ and editedRow_ are left as they are; as modified_ is false, clicking
// the same folder again loads it afresh.
void COption::finishEdit() {
    area_->entry = FolderEntry{};
    setModified(false);
    fillCategoryList();
    showCategory();
}

// Runs in a fixed order: settle the edits, write the file, replace the live image, release the
// working copy, report the slots and only then close. A cancelled question or a refused path keeps
// the dialog open with nothing written.
void COption::accept() {
    if (!working_) {
        // Calls the base class, because there are no edited values to ask about.
        QDialog::reject();
        return;
    }
    if (!settleEditedValues()) {
        return;
    }
    // Needed although the edits are settled: values typed for a folder not yet added are dropped
    // without a question, but common tables changed along with them are kept.
    copyCommonTables(*area_, *working_);
    // A failed write is reported by the writer; the live image is replaced all the same.
    WriteSettingsFile(*working_, imagePath_);
    image_ = *working_;
    // Indexed by old slot, with -1 for a slot whose folder is gone. If folder 1 of three is
    // deleted and a new one added, originalSlots_ is 0, 2, -1, and the table begins 0, -1, 1.
    std::vector<int> newSlotOfOldSlot(kMaxEntries, -1);
    for (std::size_t slot = 0; slot < originalSlots_.size(); ++slot) {
        if (originalSlots_[slot] >= 0) {
            newSlotOfOldSlot[static_cast<std::size_t>(originalSlots_[slot])] =
                static_cast<int>(slot);
        }
    }
    // From here working_ is null, and handlers that test it return early. The image has been
    // copied out of it before.
    working_.reset();
    if (hooks_.applied) {
        // Called after image_ has been replaced, so the new slot numbers already fit the live
        // entries.
        hooks_.applied(newSlotOfOldSlot);
    }
    QDialog::accept();
}

// Esc arrives here as well as the cancel button. Folder changes in the working copy are dropped,
// while common tables that the keyword dialog has saved remain in the live image.
void COption::reject() {
    if (!settleEditedValues()) {
        return;
    }
    setModified(false);
    working_.reset();
    QDialog::reject();
}

} // namespace ui::dialogs
