// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/ValueEditors.h"

#include "core/VimoLibrary.h"
#include "platform/MessageBox.h"
#include "platform/QtText.h"
#include "platform/Text.h"
#include "ui/dialogs/DialogParts.h"
#include "ui/dialogs/EditColours.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <variant>

namespace ui::dialogs {
namespace {

using platform::toQString;

using TextField = char16_t[kPathFieldUnits];

// Modal editors that change one value, or a small group of values, of a folder entry in memory: a
// flag, a flag with a depth, a number or text, a path, and a size with its unit and comparison.
// Depending on the editor, the item name, the command index or both pick the texts from constant
// tables and a pointer to the field in context_.entry. The constructor shows the stored value.
// OnOK finds the field again, checks typed input, writes through the pointer and accepts; refused
// input keeps the dialog open.
constexpr std::u16string_view kOutOfRangeText = u"入力範囲が不正です";

// The command of an index 1-9 (9 is SW, whose command number is 11).
std::optional<settings::CommandId> commandOf(CommandIndex index) {
    // Index 0, which the path editor uses for the execution path, is no command and gives nothing
    // here.
    if (index < 1 || index > 9) {
        return std::nullopt;
    }
    // Indexes 1 to 8 are cast as they are, so they must equal the CommandId values. Only 9 needs a
    // translation.
    return index == 9 ? settings::CommandId::SW : static_cast<settings::CommandId>(index);
}

// Reports and returns, leaving it to the caller whether to go on. CCheckDialog continues and finds
// no field, while the other editors that call it leave their constructor.
void reportWrongIndex(core::CVimoLibrary& library) { library.vErrorFunc(kWrongIndexErrorCode); }

// A wrong input: the box, then the focus back in the edit so the user can correct it.
void refuseInput(QLineEdit* edit, std::u16string_view text) {
    platform::showMessage({std::u16string(kRangeErrorCaption), std::u16string(text),
                           platform::MessageIcon::Warning, platform::MessageButtons::Ok,
                           platform::MessageAnswer::Ok});
    edit->setFocus();
    // With the whole text selected, the next key typed replaces it.
    edit->selectAll();
}

// A text fits a 261-unit field with its terminator; a longer one is refused rather than cut.
bool fitsTextField(const QString& text) {
    // With 261 units in the field, a text of 260 passes and one of 261 does not.
    return static_cast<std::size_t>(text.size()) < kPathFieldUnits;
}

QLabel* addLabel(QDialog* dialog, QBoxLayout* layout, const char* objectName,
                 std::u16string_view text) {
    auto* label = new QLabel(toQString(text), dialog);
    label->setObjectName(QLatin1String(objectName));
    layout->addWidget(label);
    return label;
}

QLineEdit* newEdit(QDialog* dialog, const char* objectName, int widthInDigits) {
    auto* edit = new QLineEdit(dialog);
    edit->setObjectName(QLatin1String(objectName));
    // This is a minimum width only; it puts no limit on the length of the text.
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QString(widthInDigits, u'0')));
    return edit;
}

// Number edits take only what can become a whole number; the range is checked on OK.
void acceptWholeNumbersOnly(QLineEdit* edit) {
    // The validator matches the whole input. An empty text and a lone minus sign also pass,
    // because the user must be able to type through them; typedNumber then finds no number in
    // them.
    static const QRegularExpression wholeNumber(QStringLiteral("-?[0-9]*"));
    edit->setValidator(new QRegularExpressionValidator(wholeNumber, edit));
}

// The number in a whole-number edit; nothing when it holds no digits. Numbers too large for
// any field saturate, so the range check refuses them.
std::optional<long long> typedNumber(const QString& text) {
    bool ok = false;
    const long long value = text.toLongLong(&ok);
    if (ok) {
        return value;
    }
    // The conversion fails both for text without digits and for a number too large, and this test
    // tells them apart. A lone "-" gives nothing, while twenty nines give the largest long long.
    if (!text.contains(QRegularExpression(QStringLiteral("[0-9]")))) {
        return std::nullopt;
    }
    return text.startsWith(u'-') ? std::numeric_limits<long long>::min()
                                 : std::numeric_limits<long long>::max();
}

// The standard string-to-integer conversion: leading blanks, a sign, then digits; text without
// leading digits gives 0. Saturates instead of overflowing.
long long leadingInteger(const QString& text) {
    // Walks the text once: blanks, one optional sign, digits, then stops. " 12ab" gives 12, "-5"
    // gives -5 and "abc" gives 0.
    qsizetype at = 0;
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t' || text[at] == u'\n' ||
                                text[at] == u'\r' || text[at] == u'\v' || text[at] == u'\f')) {
        ++at;
    }
    const bool negative = at < text.size() && text[at] == u'-';
    if (at < text.size() && (text[at] == u'-' || text[at] == u'+')) {
        ++at;
    }
    // The limit is 2147483648, one above the largest int, so that its negative is exactly the
    // smallest int. Capping after each digit also keeps the next multiplication by ten far inside
    // long long.
    constexpr long long kLimit = std::numeric_limits<int>::max() + 1LL;
    long long value = 0;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
        value = std::min(kLimit, value * 10 + (text[at].unicode() - u'0'));
    }
    return negative ? -value : value;
}

// Both bounds belong to the range.
bool inRange(long long value, long long minimum, long long maximum) {
    return value >= minimum && value <= maximum;
}

// The explanation, the OK and cancel row, and the layout that fits the dialog to its texts.
void finishLayout(QDialog* dialog, QVBoxLayout* layout, const std::function<void()>& onOk) {
    layout->addSpacing(layout->spacing());
    layout->addWidget(OkCancelButtons(dialog, onOk));
    // Ties the window to the layout's size hint, so it follows its texts and the user cannot
    // resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    useFocusEditColours(dialog);
}

// ---- CCheckDialog ----

struct SwitchItem {
    // Doubles as the lookup key: it is compared in full with the item name given to the dialog.
    std::u16string_view name;
    std::u16string_view checkText;
    std::u16string_view explanation;
};

constexpr std::u16string_view kGroupExplanation = u"各グループ毎に処理を実行するか指定します";
// These names appear again in trRunFlag and switchField, which find the field on their own. A name
// changed in only one place would give a dialog without its texts or without a field to edit.
constexpr std::array kSwitchItems = {
    SwitchItem{u"処理実行", u"処理実行する(&C)", u"タイマー及び任意で処理を実行するか指定します"},
    SwitchItem{u"ゴミ箱に入れる", u"ゴミ箱に入れる(&G)", u"削除の際にゴミ箱に入れるか指定します"},
    SwitchItem{u"読み取り専用でも削除", u"読み取り専用でも削除(&R)",
               u"読み取り専用のファイルも削除の対象にするか指定します"},
    SwitchItem{u"音楽系処理", u"音楽系処理(&M)", kGroupExplanation},
    SwitchItem{u"画像系処理", u"画像系処理(&P)", kGroupExplanation},
    SwitchItem{u"動画系処理", u"動画系処理(&V)", kGroupExplanation},
    SwitchItem{u"他系処理", u"他系処理(&O)", kGroupExplanation},
};

const SwitchItem* switchItemNamed(const QString& name) {
    for (const SwitchItem& item : kSwitchItems) {
        if (name == toQString(item.name)) {
            return &item;
        }
    }
    return nullptr;
}

// The nullptr for other names lets switchField go on to the flags that TR shares with other
// commands.
std::uint32_t* trRunFlag(FolderEntry& entry, const QString& name) {
    if (name == QStringLiteral("音楽系処理")) {
        return &entry.musicEnabled;
    }
    if (name == QStringLiteral("画像系処理")) {
        return &entry.imageEnabled;
    }
    if (name == QStringLiteral("動画系処理")) {
        return &entry.videoEnabled;
    }
    if (name == QStringLiteral("他系処理")) {
        return &entry.otherEnabled;
    }
    return nullptr;
}

// The flag a switch edits; nullptr for a pair outside the table.
std::uint32_t* switchField(FolderEntry& entry, const QString& name, CommandIndex index) {
    // The four group flags exist for index 7 alone and are tried first. 処理実行 with index 7 is not
    // among them and falls through to the command head below.
    if (index == 7 && trRunFlag(entry, name) != nullptr) {
        return trRunFlag(entry, name);
    }
    const auto command = commandOf(index);
    if (!command) {
        return nullptr;
    }
    if (name == QStringLiteral("処理実行")) {
        return &entry.head(*command)->execute;
    }
    std::uint32_t* field = nullptr;
    const bool recycleBin = name == QStringLiteral("ゴミ箱に入れる");
    const bool readOnly = name == QStringLiteral("読み取り専用でも削除");
    // The visitor passes the block with its own type, so this lambda is compiled once per block
    // type, and the requires test removes the body where the flag does not exist.
    visitCommandSettings(entry, *command, [&](auto& block) {
        // TR's block is the bare head: it has neither flag.
        if constexpr (requires { block.useRecycleBin; }) {
            // One test covers both flags: a block with useRecycleBin must also have
            // includeReadOnly, or this would not compile. A name matching neither leaves field
            // null.
            if (recycleBin) {
                field = &block.useRecycleBin;
            } else if (readOnly) {
                field = &block.includeReadOnly;
            }
        }
    });
    return field;
}

// ---- CCheckEditDialog ----

struct SubfolderFields {
    // Both pointers lead into the entry passed to subfolderFields and are valid only as long as it
    // is.
    std::uint32_t* include = nullptr;
    std::uint8_t* depth = nullptr;
};

// Gives nothing both for an index outside 1 to 9 and for a command whose block has no subfolder
// setting. When there is a result, both pointers are set, so callers test only the optional.
std::optional<SubfolderFields> subfolderFields(FolderEntry& entry, CommandIndex index) {
    const auto command = commandOf(index);
    if (!command) {
        return std::nullopt;
    }
    std::optional<SubfolderFields> fields;
    visitCommandSettings(entry, *command, [&](auto& block) {
        if constexpr (requires { block.includeSubfolders; }) {
            fields = SubfolderFields{&block.includeSubfolders, &block.subfolderDepth};
        }
    });
    return fields;
}

constexpr CommandIndex kSwIndex = 9;
// Must stay within 255, because the depth is stored in eight bits.
constexpr long long kMaxSubfolderDepth = 128;

// ---- CEditDialog ----

using EditField = std::variant<std::monostate, std::uint8_t*, std::int32_t*, TextField*>;

struct EditItem {
    std::u16string_view name;
    std::u16string_view rangeText;
    std::u16string_view explanation;
    // For numbers, both bounds are allowed values. They must agree with rangeText, which is what
    // the user reads.
    long long minimum;
    long long maximum;
};

// 共通キーワード carries 0 and 0 only to fill the structure: it is text, and CEditDialog::OnOK stores it
// before any range is looked at.
constexpr std::array kEditItems = {
    EditItem{u"初期起動時間", u"入力範囲：0～59",
             u"タイマーで最初に実行する時間を分単位で入力します", 0, 59},
    EditItem{u"実行間隔", u"入力範囲：1～180", u"タイマーで実行する間隔を分単位で入力します", 1,
             180},
    EditItem{u"共通キーワード", u"", u"４つの移動法全てで共通する\nキーワードを一つ指定します", 0,
             0},
    EditItem{u"削除日付", u"入力範囲：0～365",
             u"パソコンの日付 － ファイルの更新日付が\n入力された数値前のファイルを対象とします", 0,
             365},
};

const EditItem* editItemNamed(const QString& name) {
    for (const EditItem& item : kEditItems) {
        if (name == toQString(item.name)) {
            return &item;
        }
    }
    return nullptr;
}

// The start minute and the interval lie in the head and go with any command, the common keyword
// only with index 7 and the day count only with index 8. Any other pair gives the empty
// alternative, which shows as empty text and stores nothing.
EditField editField(FolderEntry& entry, const QString& name, CommandIndex index) {
    const auto command = commandOf(index);
    if (!command) {
        return {};
    }
    if (name == QStringLiteral("初期起動時間")) {
        // The member's own type picks the variant alternative, and with it how the value is shown
        // and converted back.
        return &entry.head(*command)->startMinute;
    }
    if (name == QStringLiteral("実行間隔")) {
        return &entry.head(*command)->intervalMinutes;
    }
    if (name == QStringLiteral("共通キーワード") && index == 7) {
        return &entry.commonKeyword;
    }
    if (name == QStringLiteral("削除日付") && index == 8) {
        return &entry.pk.dayCount;
    }
    return {};
}

QString editFieldText(const EditField& field) {
    if (const auto* byte = std::get_if<std::uint8_t*>(&field)) {
        // The byte is promoted to int here, so it prints as a number and not as a character.
        return QString::number(**byte);
    }
    if (const auto* number = std::get_if<std::int32_t*>(&field)) {
        return QString::number(**number);
    }
    if (const auto* text = std::get_if<TextField*>(&field)) {
        return toQString(fieldText(**text));
    }
    return {};
}

// ---- CPathDialog ----

struct PathItem {
    std::u16string_view name;
    std::u16string_view label;
    std::u16string_view explanation;
};

constexpr std::u16string_view kDestinationLabel = u"移動先パス(&S)";
constexpr std::u16string_view kDestinationExplanation = u"移動先フォルダを指定します";
constexpr PathItem kExecutionPathItem{u"実行パス", u"実行パス(&P)",
                                      u"各不用ファイルチェックを行うフォルダを指定します"};
// The four destination names begin with a full-width space, which is part of the key; the spare
// path's name has none.
constexpr std::array kTrPathItems = {
    PathItem{u"予備実行パス", u"予備実行パス(&P)",
             u"同じ条件でチェックを行うフォルダをもう一つ指定できます"},
    PathItem{u"　音楽系移動先", kDestinationLabel, kDestinationExplanation},
    PathItem{u"　画像系移動先", kDestinationLabel, kDestinationExplanation},
    PathItem{u"　動画系移動先", kDestinationLabel, kDestinationExplanation},
    PathItem{u"　他系移動先", kDestinationLabel, kDestinationExplanation},
};

// Index 0 means the execution path whatever the name says; the names count only for index 7.
const PathItem* pathItem(const QString& name, CommandIndex index) {
    if (index == 0) {
        return &kExecutionPathItem;
    }
    if (index != 7) {
        return nullptr;
    }
    for (const PathItem& item : kTrPathItems) {
        if (name == toQString(item.name)) {
            return &item;
        }
    }
    return nullptr;
}

// Follows the same rules as pathItem, and the two must be kept in step: one supplies the texts,
// the other the field behind them.
TextField* pathField(FolderEntry& entry, const QString& name, CommandIndex index) {
    if (index == 0) {
        return &entry.executionPath;
    }
    if (index != 7) {
        return nullptr;
    }
    if (name == QStringLiteral("予備実行パス")) {
        return &entry.sparePath;
    }
    if (name == QStringLiteral("　音楽系移動先")) {
        return &entry.musicDestination;
    }
    if (name == QStringLiteral("　画像系移動先")) {
        return &entry.imageDestination;
    }
    if (name == QStringLiteral("　動画系移動先")) {
        return &entry.videoDestination;
    }
    if (name == QStringLiteral("　他系移動先")) {
        return &entry.otherDestination;
    }
    return nullptr;
}

// ---- CSizeDialog ----

constexpr CommandIndex kSzIndex = 6;
// The range text in CSizeDialog states the same limit, so both have to change together.
constexpr long long kMaxSizeValue = 99'999;

void fillList(QComboBox* list, std::initializer_list<std::u16string_view> texts, int selected) {
    for (std::u16string_view text : texts) {
        list->addItem(toQString(text));
    }
    // A stored value with no matching item leaves nothing selected. A 7 in a list of four gives
    // -1, and selectionOr then keeps the 7 on OK unless the user chooses an item.
    list->setCurrentIndex(selected < list->count() ? selected : -1);
}

// The list's selection for an 8-bit field; the stored value stays when nothing is selected.
std::uint8_t selectionOr(const QComboBox* list, std::uint8_t stored) {
    return list->currentIndex() < 0 ? stored : static_cast<std::uint8_t>(list->currentIndex());
}

} // namespace

CCheckDialog::CCheckDialog(EditorContext context, const QString& itemName, CommandIndex index,
                           QWidget* parent)
    : ScreenFittedDialog(parent), context_(context), itemName_(itemName), index_(index) {
    setWindowTitle(itemName);
    const SwitchItem* item = switchItemNamed(itemName);
    auto* layout = new QVBoxLayout(this);
    // An unknown item name still gives a working window, only with empty texts.
    check_ = new QCheckBox(item != nullptr ? toQString(item->checkText) : QString(), this);
    check_->setObjectName(QStringLiteral("check1023"));
    layout->addWidget(check_);
    addLabel(this, layout, "label1061", item != nullptr ? item->explanation : u"");
    finishLayout(this, layout, [this] { OnOK(); });

    // Does not return: switchField gives nullptr for such an index, so the box simply stays clear.
    if (index < 1 || index > 9) {
        reportWrongIndex(context_.library);
    }
    if (const std::uint32_t* field = switchField(context_.entry, itemName, index)) {
        // Any non-zero value shows as ticked, while OnOK stores exactly 1 or 0.
        check_->setChecked(*field != 0);
    }
}

void CCheckDialog::OnOK() {
    if (index_ < 1 || index_ > 9) {
        reportWrongIndex(context_.library);
    }
    // Without a field nothing is stored, yet the dialog still closes as accepted.
    if (std::uint32_t* field = switchField(context_.entry, itemName_, index_)) {
        *field = check_->isChecked() ? 1 : 0;
    }
    accept();
}

// The dialog edits only "サブフォルダ"; the command index alone selects the block.
CCheckEditDialog::CCheckEditDialog(EditorContext context, const QString&, CommandIndex index,
                                   QWidget* parent)
    : ScreenFittedDialog(parent), context_(context), index_(index) {
    setWindowTitle(QStringLiteral("サブフォルダ"));
    auto* layout = new QVBoxLayout(this);
    check_ = new QCheckBox(QStringLiteral("サブフォルダチェックする"), this);
    check_->setObjectName(QStringLiteral("check1063"));
    layout->addWidget(check_);
    addLabel(this, layout, "label1062", u"入力範囲：0～128");
    edit_ = newEdit(this, "edit1064", 8);
    acceptWholeNumbersOnly(edit_);
    layout->addWidget(edit_);
    addLabel(this, layout, "label1065", u"チェックを行うサブフォルダの階層数を入力します");
    finishLayout(this, layout, [this] { OnOK(); });

    // SW descends by itself: its switch is not the user's to set.
    if (index == kSwIndex) {
        check_->setChecked(true);
        check_->hide();
    }
    const auto fields = subfolderFields(context_.entry, index);
    // Leaves the edit box empty. OnOK refuses an empty text, so OK works only after a number has
    // been typed, and even then it stores nothing.
    if (!fields) {
        reportWrongIndex(context_.library);
        return;
    }
    if (index != kSwIndex) {
        check_->setChecked(*fields->include != 0);
    }
    edit_->setText(QString::number(*fields->depth));
}

void CCheckEditDialog::OnOK() {
    const auto depth = typedNumber(edit_->text());
    // Tested before the field is looked up, so a refused depth changes neither the depth nor the
    // switch. 0 and 128 pass, 129 and an empty text do not.
    if (!depth || !inRange(*depth, 0, kMaxSubfolderDepth)) {
        refuseInput(edit_, kOutOfRangeText);
        return;
    }
    // For SW the switch is stored as 0 whatever the hidden box holds, since && binds tighter than
    // the conditional. The depth is stored for SW as for the others.
    if (const auto fields = subfolderFields(context_.entry, index_)) {
        *fields->include = index_ != kSwIndex && check_->isChecked() ? 1 : 0;
        *fields->depth = static_cast<std::uint8_t>(*depth);
    }
    accept();
}

CEditDialog::CEditDialog(EditorContext context, const QString& itemName, CommandIndex index,
                         QWidget* parent)
    : ScreenFittedDialog(parent), context_(context), itemName_(itemName), index_(index) {
    setWindowTitle(itemName);
    const EditItem* item = editItemNamed(itemName);
    auto* layout = new QVBoxLayout(this);
    addLabel(this, layout, "label1059", item != nullptr ? item->rangeText : u"");
    // Has no number validator, because the same edit box also takes the common keyword. OnOK sorts
    // out numbers and text.
    edit_ = newEdit(this, "edit1004", 24);
    layout->addWidget(edit_);
    addLabel(this, layout, "label1060", item != nullptr ? item->explanation : u"");
    finishLayout(this, layout, [this] { OnOK(); });

    // Only an index outside 1 to 9 is reported. A valid index with a name that does not belong to
    // it just shows an empty edit box.
    if (!commandOf(index)) {
        reportWrongIndex(context_.library);
        return;
    }
    edit_->setText(editFieldText(editField(context_.entry, itemName, index)));
}

void CEditDialog::OnOK() {
    const EditField field = editField(context_.entry, itemName_, index_);
    // Text is settled first and returns, since leadingInteger would make a meaningless number of a
    // keyword.
    if (auto* const* text = std::get_if<TextField*>(&field)) {
        if (!fitsTextField(edit_->text())) {
            refuseInput(edit_, kTooLongText);
            return;
        }
        setFieldText(**text, edit_->text().toStdU16String());
        accept();
        return;
    }
    const EditItem* item = editItemNamed(itemName_);
    // Text without leading digits counts as 0. An empty box is therefore taken as 0 for 初期起動時間,
    // which allows 0 to 59, but refused for 実行間隔, which starts at 1.
    const long long value = leadingInteger(edit_->text());
    if (item != nullptr && !inRange(value, item->minimum, item->maximum)) {
        refuseInput(edit_, kOutOfRangeText);
        return;
    }
    // The range check has to come before this narrowing: without it, 300 would be stored in a byte
    // as 44.
    if (auto* const* byte = std::get_if<std::uint8_t*>(&field)) {
        **byte = static_cast<std::uint8_t>(value);
    } else if (auto* const* number = std::get_if<std::int32_t*>(&field)) {
        **number = static_cast<std::int32_t>(value);
    }
    accept();
}

CPathDialog::CPathDialog(EditorContext context, const QString& itemName, CommandIndex index,
                         QWidget* parent)
    : ScreenFittedDialog(parent), context_(context), itemName_(itemName), index_(index),
      chooseFolder_([library = &context.library](std::u16string_view initial,
                                                 std::u16string_view title, std::uint32_t flags) {
          // Zero-filled, so a chooser that writes nothing yields an empty string, which OnBrowse
          // takes as no choice.
          char16_t chosen[platform::kPathCapacity] = {};
          library->vOpenFolder(initial, title, chosen, flags);
          return std::u16string(fieldText(chosen));
      }) {
    const PathItem* item = pathItem(itemName, index);
    // For index 0 the title comes from the table, even if the caller passed another item name.
    setWindowTitle(item != nullptr ? toQString(item->name) : itemName);
    auto* layout = new QVBoxLayout(this);
    QLabel* label = addLabel(this, layout, "label1055", item != nullptr ? item->label : u"");
    auto* pathRow = new QHBoxLayout;
    edit_ = newEdit(this, "edit1004", 48);
    label->setBuddy(edit_);
    auto* browse = new QPushButton(QStringLiteral("..."), this);
    browse->setObjectName(QStringLiteral("button1006"));
    // OK stays the default button while the browse button has the focus, so that Enter after
    // the folder browser closes takes the path rather than browsing again.
    browse->setAutoDefault(false);
    browse->setFixedWidth(browse->fontMetrics().horizontalAdvance(QStringLiteral("....")) * 3);
    pathRow->addWidget(edit_);
    pathRow->addWidget(browse);
    layout->addLayout(pathRow);
    addLabel(this, layout, "label1060", item != nullptr ? item->explanation : u"");
    finishLayout(this, layout, [this] { OnOK(); });
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });

    if (index != 0 && index != 7) {
        reportWrongIndex(context_.library);
        return;
    }
    // With index 7 and an unknown name there is no field: the edit box stays empty and nothing is
    // reported.
    if (const TextField* field = pathField(context_.entry, itemName, index)) {
        edit_->setText(toQString(fieldText(*field)));
    }
}

// Replaces the library's folder browser. OnBrowse calls the chooser without testing it, so it must
// not be an empty function.
void CPathDialog::setFolderChooser(FolderChooser chooser) { chooseFolder_ = std::move(chooser); }

void CPathDialog::OnBrowse() {
    // Starts from the text now in the edit box, which may differ from the stored path.
    const std::u16string chosen =
        chooseFolder_(edit_->text().toStdU16String(), kBrowserTitle, kNewStyleBrowser);
    // An empty result keeps the typed path.
    if (!chosen.empty()) {
        edit_->setText(toQString(chosen));
    }
    // Back in the path's edit, where Enter takes it.
    edit_->setFocus(Qt::OtherFocusReason);
}

void CPathDialog::OnOK() {
    // Without a field the dialog closes at once, and even an overlong text is not refused.
    TextField* field = pathField(context_.entry, itemName_, index_);
    if (field == nullptr) {
        accept();
        return;
    }
    if (!fitsTextField(edit_->text())) {
        refuseInput(edit_, kTooLongText);
        return;
    }
    setFieldText(*field, edit_->text().toStdU16String());
    accept();
}

CSizeDialog::CSizeDialog(EditorContext context, const QString&, CommandIndex index, QWidget* parent)
    : ScreenFittedDialog(parent), context_(context), index_(index) {
    setWindowTitle(QStringLiteral("サイズ"));
    // The size block is shown whatever the index, whereas OnOK writes it only for index 6.
    const SizeCommandSettings& sz = context_.entry.sz;
    auto* layout = new QVBoxLayout(this);
    addLabel(this, layout, "label1066", u"入力範囲：0～99999");
    auto* sizeRow = new QHBoxLayout;
    edit_ = newEdit(this, "edit1013", 8);
    acceptWholeNumbersOnly(edit_);
    edit_->setText(QString::number(sz.sizeValue));
    unitList_ = new QComboBox(this);
    unitList_->setObjectName(QStringLiteral("list1033"));
    // The item order is the stored value: a sizeUnit of 2 selects MByte, and in the next list a
    // sizeCompare of 2 selects 以上.
    fillList(unitList_, {u"Byte", u"KByte", u"MByte", u"GByte"}, sz.sizeUnit);
    compareList_ = new QComboBox(this);
    compareList_->setObjectName(QStringLiteral("list1034"));
    fillList(compareList_, {u"以下", u"同一", u"以上"}, sz.sizeCompare);
    sizeRow->addWidget(edit_);
    sizeRow->addWidget(unitList_);
    sizeRow->addWidget(compareList_);
    layout->addLayout(sizeRow);
    addLabel(this, layout, "label1067", u"削除対象となるサイズを指定します");
    finishLayout(this, layout, [this] { OnOK(); });
}

void CSizeDialog::OnOK() {
    const auto value = typedNumber(edit_->text());
    // 0 and 99999 pass; 100000, a negative number and an empty box are refused.
    if (!value || !inRange(*value, 0, kMaxSizeValue)) {
        refuseInput(edit_, kOutOfRangeText);
        return;
    }
    // With another index the input is still checked and the dialog accepts, but the entry stays
    // unchanged.
    if (index_ == kSzIndex) {
        SizeCommandSettings& sz = context_.entry.sz;
        sz.sizeValue = static_cast<std::uint32_t>(*value);
        sz.sizeUnit = selectionOr(unitList_, sz.sizeUnit);
        sz.sizeCompare = selectionOr(compareList_, sz.sizeCompare);
    }
    accept();
}

} // namespace ui::dialogs
