// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/KeywordDialog.h"

#include "platform/MessageBox.h"
#include "platform/QtText.h"
#include "ui/dialogs/DialogParts.h"
#include "ui/dialogs/EditColours.h"

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <array>
#include <utility>

namespace ui::dialogs {
namespace {

using platform::toQString;

// Edits one category's keywords and extensions in two list boxes and writes them back as one table
// on OK. The category label picks a row of member pointers, and through that row the same code
// reaches the common table, its live counterpart, the folder's own table and the flag that chooses
// between them. Adding, updating and deleting change only the list widgets; StoreAndAccept turns
// them into slots and stores the result. The check box is the exception: it writes the entry's
// flag at once and reloads both lists from the other table.
constexpr std::array<KeywordCategory, 4> kCategories{{
    {u"　音楽系キーワード", &EditArea::commonMusicKeywords, &SettingsData::commonMusicKeywords,
     &FolderEntry::musicKeywords, &FolderEntry::musicUseCommon},
    {u"　画像系キーワード", &EditArea::commonImageKeywords, &SettingsData::commonImageKeywords,
     &FolderEntry::imageKeywords, &FolderEntry::imageUseCommon},
    {u"　動画系キーワード", &EditArea::commonVideoKeywords, &SettingsData::commonVideoKeywords,
     &FolderEntry::videoKeywords, &FolderEntry::videoUseCommon},
    {u"　他系キーワード", &EditArea::commonOtherKeywords, &SettingsData::commonOtherKeywords,
     &FolderEntry::otherKeywords, &FolderEntry::otherUseCommon},
}};

// The edit box with the keyboard focus stands out on light cyan; the other one is white.

void warn(std::u16string_view caption, std::u16string_view text) {
    platform::showMessage({std::u16string(caption), std::u16string(text),
                           platform::MessageIcon::Warning, platform::MessageButtons::Ok,
                           platform::MessageAnswer::Ok});
}

// Goes by the selection, not by the current row, because a list can have a current item while
// nothing is selected. Gives -1 for no selection.
int selectedRow(const QListWidget* list) {
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->row(selected.front());
}

QLabel* explanationLabel(std::u16string_view text, QWidget* parent) {
    auto* label = new QLabel(toQString(text), parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// Push buttons in a QDialog are auto-default unless told otherwise, and Enter in an edit box could
// then press one of these. The object name is also the key by which ConnectEntryButtons finds the
// button.
QPushButton* namedButton(std::u16string_view text, const char* objectName, QWidget* parent) {
    auto* button = new QPushButton(toQString(text), parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setAutoDefault(false);
    return button;
}

} // namespace

// Labels are compared whole, with their leading full-width space, so the same text without it
// falls back to the first row. The reference points into the static table, which is why the dialog
// can keep it as a member.
const KeywordCategory& KeywordCategoryOf(const QString& label) {
    for (const KeywordCategory& category : kCategories) {
        if (label == toQString(category.label)) {
            return category;
        }
    }
    return kCategories.front();
}

CTRSet::CTRSet(const QString& categoryLabel, int origin, EditArea& area, SettingsData& image,
               std::u16string imagePath, QWidget* parent)
    : ScreenFittedDialog(parent), category_(KeywordCategoryOf(categoryLabel)), origin_(origin),
      area_(area), image_(image), imagePath_(std::move(imagePath)) {
    keywords_.tooManyText = u"キーワードの登録は最大５件までです";
    keywords_.missingText = u"キーワードが未入力です";
    extensions_.tooManyText = u"拡張子の登録は最大５件までです";
    extensions_.missingText = u"拡張子が未入力です";

    // From the main menu the common table is edited and the choice cannot be changed.
    useCommon_ = origin_ == kOpenedFromMainMenu || area_.entry.*category_.useCommon != 0;
    // LoadLists needs the widgets made here and the useCommon_ set above, which decides the table
    // it reads.
    BuildControls();
    LoadLists();
    ClearEdits();
    // setChecked emits no clicked signal, so showing the initial state does not run
    // ToggleUseCommon and flip the flag.
    useCommonCheck_->setChecked(useCommon_);
    useCommonCheck_->setVisible(origin_ != kOpenedFromMainMenu);
    useFocusEditColours(this);
}

void CTRSet::BuildControls() {
    setWindowTitle(toQString(u"詳細設定"));
    auto* grid = new QGridLayout(this);

    keywords_.list = new QListWidget(this);
    keywords_.list->setObjectName(QStringLiteral("list1002"));
    keywords_.edit = new QLineEdit(this);
    keywords_.edit->setObjectName(QStringLiteral("edit1016"));
    auto* keywordLabel = new QLabel(toQString(u"キーワード(&K) (最大5件)"), this);
    // The buddy gives the label's mnemonic a target: Alt+K moves the focus to the keyword list.
    keywordLabel->setBuddy(keywords_.list);
    auto* keywordButtons = new QHBoxLayout;
    keywordButtons->addWidget(namedButton(u"追加", "button1029", this));
    keywordButtons->addWidget(namedButton(u"更新", "button1030", this));
    keywordButtons->addWidget(namedButton(u"削除", "button1031", this));
    auto* keywordExplanation = explanationLabel(
        u"(リストに登録した文字が\nファイル名に含まれているものを対象にします\n\n移動させたく"
        u"ないキーワードが有る場合は\n！マークを頭文字に付けてください)",
        this);

    extensions_.list = new QListWidget(this);
    extensions_.list->setObjectName(QStringLiteral("list1035"));
    extensions_.edit = new QLineEdit(this);
    extensions_.edit->setObjectName(QStringLiteral("edit1017"));
    auto* extensionLabel = new QLabel(toQString(u"拡張子(&T) (最大5件)"), this);
    extensionLabel->setBuddy(extensions_.list);
    auto* extensionButtons = new QHBoxLayout;
    extensionButtons->addWidget(namedButton(u"追加", "button1032", this));
    extensionButtons->addWidget(namedButton(u"更新", "button1033", this));
    extensionButtons->addWidget(namedButton(u"削除", "button1034", this));
    auto* extensionExplanation = explanationLabel(
        u"(リストに登録した拡張子のファイルを対象にします\nキーワードと違い！マークは利用できま"
        u"せん)",
        this);

    useCommonCheck_ = new QCheckBox(toQString(u"共通項目を使用(&C)"), this);
    useCommonCheck_->setObjectName(QStringLiteral("check1023"));

    // OK runs StoreAndAccept rather than a plain accept, since the list contents reach a table
    // only there.
    QDialogButtonBox* buttons = OkCancelButtons(this, [this] { StoreAndAccept(); });

    // The left column holds the two lists with their edit boxes and buttons; the check box,
    // the explanations and OK/キャンセル stand to their right, as in the original layout.
    grid->addWidget(keywordLabel, 0, 0);
    grid->addWidget(useCommonCheck_, 0, 1);
    grid->addWidget(keywords_.list, 1, 0);
    grid->addWidget(keywordExplanation, 1, 1);
    grid->addWidget(keywords_.edit, 2, 0);
    grid->addLayout(keywordButtons, 3, 0);
    grid->addWidget(extensionLabel, 4, 0);
    grid->addWidget(extensions_.list, 5, 0);
    grid->addWidget(extensionExplanation, 5, 1);
    grid->addWidget(extensions_.edit, 6, 0);
    grid->addLayout(extensionButtons, 7, 0);
    grid->addWidget(buttons, 7, 1, Qt::AlignRight | Qt::AlignBottom);
    grid->setColumnStretch(1, 1);

    // The buttons are looked up by object name among the dialog's children, so they must exist by
    // now and the names must match those passed to namedButton.
    ConnectEntryButtons(keywords_, "button1029", "button1030", "button1031");
    ConnectEntryButtons(extensions_, "button1032", "button1033", "button1034");
    // Connected to clicked, not toggled: the setChecked calls in the constructor and in
    // ToggleUseCommon would otherwise flip the flag again.
    connect(useCommonCheck_, &QCheckBox::clicked, this, [this] { ToggleUseCommon(); });
}

void CTRSet::ConnectEntryButtons(EntryList& entries, const char* addName, const char* updateName,
                                 const char* deleteName) {
    auto button = [this](const char* name) {
        return findChild<QPushButton*>(QString::fromLatin1(name));
    };
    // The handlers run long after this call, so the EntryList behind this pointer must live as
    // long as the dialog, as the members keywords_ and extensions_ do.
    EntryList* target = &entries;
    connect(button(addName), &QPushButton::clicked, this, [this, target] { AddEntry(*target); });
    connect(button(updateName), &QPushButton::clicked, this,
            [this, target] { UpdateEntry(*target); });
    connect(button(deleteName), &QPushButton::clicked, this,
            [this, target] { DeleteEntry(*target); });
    // Copies the selected entry into its edit box, so that 更新 starts from the present text. An
    // empty selection leaves the edit box as it is.
    connect(entries.list, &QListWidget::itemSelectionChanged, this, [target] {
        const int row = selectedRow(target->list);
        if (row >= 0) {
            target->edit->setText(target->list->item(row)->text());
        }
    });
}

// Decides both where LoadLists reads and where StoreAndAccept writes, so the table shown is the
// one replaced.
bool CTRSet::EditsCommonTable() const { return origin_ == kOpenedFromMainMenu || useCommon_; }

const KeywordTable& CTRSet::SourceTable() const {
    return EditsCommonTable() ? area_.*category_.commonTable : area_.entry.*category_.ownTable;
}

// Empty slots are skipped, so a row number is not a slot number. Keywords in slots 1 and 3 become
// rows 0 and 1, and BuildTable later puts them into slots 1 and 2. List changes not yet stored are
// lost here.
void CTRSet::LoadLists() {
    keywords_.list->clear();
    extensions_.list->clear();
    for (const KeywordSlot& slot : SourceTable().slots) {
        const std::u16string_view keyword = fieldText(slot.keyword);
        if (!keyword.empty()) {
            keywords_.list->addItem(toQString(keyword));
        }
        const std::u16string_view extension = fieldText(slot.extension);
        if (!extension.empty()) {
            extensions_.list->addItem(toQString(extension));
        }
    }
}

// Empties both boxes, so text typed for the other list goes too after an add, update or delete.
void CTRSet::ClearEdits() {
    keywords_.edit->clear();
    extensions_.edit->clear();
}

// An entry must be typed and must fit its text field; a longer one is refused rather than cut,
// so that what is stored is what the user sees.
bool CTRSet::AcceptsText(const EntryList& entries) const {
    const QString text = entries.edit->text();
    if (text.isEmpty()) {
        warn(u"未入力エラー", entries.missingText);
        return false;
    }
    // The size counts UTF-16 units, as the field does: 63 pass, 64 are refused, and a character
    // outside the basic plane counts as two.
    if (text.size() > kMaxKeywordEntryLength) {
        warn(kRangeErrorCaption, kTooLongText);
        return false;
    }
    return true;
}

void CTRSet::AddEntry(EntryList& entries) {
    // The count is tested before the text, so a full list is reported even when the edit box is
    // empty. With four entries the add goes on, with five it stops.
    if (entries.list->count() >= kMaxKeywordEntries) {
        warn(u"登録件数オーバー", entries.tooManyText);
        return;
    }
    if (!AcceptsText(entries)) {
        return;
    }
    entries.list->addItem(entries.edit->text());
    ClearEdits();
}

// With no row selected this is an add, with the limit on the count. Otherwise the count stays the
// same and needs no check. The row remains selected while the edit box is emptied, so pressing 更新
// again at once is refused as missing input.
void CTRSet::UpdateEntry(EntryList& entries) {
    const int row = selectedRow(entries.list);
    if (row < 0) {
        AddEntry(entries);
        return;
    }
    if (!AcceptsText(entries)) {
        return;
    }
    entries.list->item(row)->setText(entries.edit->text());
    ClearEdits();
}

void CTRSet::DeleteEntry(EntryList& entries) {
    const int row = selectedRow(entries.list);
    if (row < 0) {
        warn(u"未選択エラー", u"削除対象が選択されていません");
        return;
    }
    // takeItem removes the item from the list and hands its ownership to the caller, hence the
    // delete.
    delete entries.list->takeItem(row);
    // Removing an entry selects none, so the next 削除 needs a new choice.
    entries.list->clearSelection();
    entries.list->setCurrentItem(nullptr);
    // Comes last because removing the current item can select a neighbour, whose text the
    // selection handler would put into the edit box.
    ClearEdits();
}

// The flag is stored at once and stays even if the dialog is cancelled; list changes not yet
// confirmed with OK are discarded.
void CTRSet::ToggleUseCommon() {
    useCommon_ = !useCommon_;
    area_.entry.*category_.useCommon = useCommon_ ? 1 : 0;
    useCommonCheck_->setChecked(useCommon_);
    // Needs the flipped useCommon_, by which SourceTable chooses.
    LoadLists();
}

// Keywords go to slots 1 to 5 (slot 0's keyword is where the move puts the folder's common
// keyword at run time), extensions to slots 0 to 4.
KeywordTable CTRSet::BuildTable() const {
    // Starts all zero, so slots without a list row end up empty; this is how a deleted entry
    // leaves the table.
    KeywordTable table{};
    for (int row = 0; row < keywords_.list->count(); ++row) {
        // Row 0 goes to slot 1 and row 4 to slot 5, while the extension of row 0 goes to slot 0.
        setFieldText(table.slots[row + 1].keyword,
                     keywords_.list->item(row)->text().toStdU16String());
    }
    for (int row = 0; row < extensions_.list->count(); ++row) {
        setFieldText(table.slots[row].extension,
                     extensions_.list->item(row)->text().toStdU16String());
    }
    return table;
}

void CTRSet::StoreAndAccept() {
    const KeywordTable table = BuildTable();
    if (!EditsCommonTable()) {
        // Changes only the working entry; neither the live image nor the file is touched on this
        // path.
        area_.entry.*category_.ownTable = table;
        accept();
        return;
    }
    area_.*category_.commonTable = table;
    // Common tables are live: they are saved now, whatever the opener does afterwards. A failed
    // write is reported by WriteSettingsFile; the live table keeps the new entries.
    image_.*category_.liveCommonTable = table;
    // The image is written as a whole, so the live table must be assigned before this call.
    WriteSettingsFile(image_, imagePath_);
    accept();
}

} // namespace ui::dialogs
