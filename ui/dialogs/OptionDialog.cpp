// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/OptionDialog.h"

#include "platform/QtText.h"
#include "settings/Options.h"
#include "ui/dialogs/DialogParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include <initializer_list>
#include <string_view>

namespace ui::dialogs {

using settings::OptionIndex;
using settings::Options;
namespace {

using platform::toQString;

// Shows five option values as four drop-down lists and a check box, and writes them back on OK.
// The item index of a list is the option value itself, so the order of the items is part of what
// is stored. ShowOptionValues fills the controls from options_ at construction and again at each
// show; StoreAndAccept is the one place that changes options_, setting all five values before it
// writes and closes.
QStringList itemsOf(std::initializer_list<std::u16string_view> items) {
    QStringList list;
    for (std::u16string_view item : items) {
        list.append(toQString(item));
    }
    return list;
}

// The explanation to the right of a control, broken only where its text breaks, so the
// dialog grows to the width of its longest line.
QLabel* explanationLabel(std::u16string_view text, QWidget* parent) {
    return new QLabel(toQString(text), parent);
}

// One row of the dialog: a labelled drop-down list whose item index is the option value.
QComboBox* addListRow(QWidget* dialog, QGridLayout* grid, int row, std::u16string_view label,
                      std::initializer_list<std::u16string_view> items,
                      std::u16string_view explanation, const char* objectName) {
    auto* list = new QComboBox(dialog);
    list->setObjectName(QString::fromLatin1(objectName));
    list->addItems(itemsOf(items));
    auto* caption = new QLabel(toQString(label), dialog);
    // The buddy lets the mnemonic in the caption move the focus to the list.
    caption->setBuddy(list);
    grid->addWidget(caption, row, 0);
    grid->addWidget(list, row, 1);
    grid->addWidget(explanationLabel(explanation, dialog), row, 2);
    return list;
}

// No mapping lies between value and row: a timer value of 0 selects 実行しない and 3 selects 小.
void selectValue(QComboBox* list, std::int32_t value) { list->setCurrentIndex(value); }

} // namespace

COption2::COption2(Options& options, QWidget* parent)
    : ScreenFittedDialog(parent), options_(options) {
    setWindowTitle(toQString(u"オプション"));
    auto* outer = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    outer->addLayout(grid);

    // New items belong at the end of a list. One inserted in the middle would shift the meaning of
    // values already stored.
    timerList_ =
        addListRow(this, grid, 0, u"タイマー頻度(&T)", {u"実行しない", u"大", u"中", u"小"},
                   u"(自動実行のチェックを行う頻度を指定します)", "list1028");
    cpuList_ =
        addListRow(this, grid, 1, u"CPU使用率(&C)", {u"高：(高速)", u"中", u"低：(低速)"},
                   u"(CPUの使用率を指定します\n使用率が高いほど処理は高速になります)", "list1029");
    executeList_ = addListRow(
        this, grid, 2, u"待ち時間(&S)", {u"自動", u"多い", u"普通", u"少ない"},
        u"(実行中のフォルダに対する処理を終えた後、\n次のフォルダの処理を行うまでの待ち時間を指定し"
        u"ます)",
        "list1039");
    optionList_ = addListRow(this, grid, 3, u"優先度(&O)", {u"自動", u"速度優先", u"操作性優先"},
                             u"(速度、ユーザーの操作のどちらを優先させるか設定します)", "list1070");

    // This box stands for the Cancel option. Having no separate caption, it spans the first two
    // columns, and its explanation stays aligned with the others in the third.
    trayCheck_ = new QCheckBox(toQString(u"×ボタンでタスクトレイへ(&W)"), this);
    trayCheck_->setObjectName(QStringLiteral("check1023"));
    grid->addWidget(trayCheck_, 4, 0, 1, 2);
    grid->addWidget(explanationLabel(u"(右上の×ボタンを押すとタスクトレイへ格納します\n終了さ"
                                     u"せるには、タスクとレイのアイコンを右クリックして\nアプリケ"
                                     u"ーションの終了を選択してください)",
                                     this),
                    4, 2);
    // Spare width goes to the explanations, not to the lists.
    grid->setColumnStretch(2, 1);

    // The store step is handed over as the OK action; a plain accept would close the dialog
    // without touching options_.
    outer->addWidget(OkCancelButtons(this, [this] { StoreAndAccept(); }));

    ShowOptionValues();
}

void COption2::showEvent(QShowEvent* event) {
    // Loads before the base class handles the show, so choices left from a cancelled run are
    // overwritten.
    ShowOptionValues();
    ScreenFittedDialog::showEvent(event);
}

void COption2::ShowOptionValues() {
    selectValue(timerList_, options_.Get(OptionIndex::Timer));
    selectValue(cpuList_, options_.Get(OptionIndex::Cpu));
    selectValue(executeList_, options_.Get(OptionIndex::Execute));
    selectValue(optionList_, options_.Get(OptionIndex::Option));
    // Only the value 1 ticks the box; any other shows it clear, and OK then stores 0.
    trayCheck_->setChecked(options_.Get(OptionIndex::Cancel) == 1);
}

void COption2::StoreAndAccept() {
    // All five values are set before Write, so one write covers the whole set.
    options_.Set(OptionIndex::Timer, timerList_->currentIndex());
    options_.Set(OptionIndex::Cpu, cpuList_->currentIndex());
    options_.Set(OptionIndex::Execute, executeList_->currentIndex());
    options_.Set(OptionIndex::Cancel, trayCheck_->isChecked() ? 1 : 0);
    options_.Set(OptionIndex::Option, optionList_->currentIndex());
    // A failed write goes unnoticed here; Write records it in the event log.
    options_.Write();
    accept();
}

} // namespace ui::dialogs
