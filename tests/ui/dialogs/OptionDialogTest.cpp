// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/OptionDialog.h"

#include "settings/Options.h"
#include "tests/common/TempTree.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using settings::Options;
using settings::OptionValues;
using testing_support::TempTree;
using ui::dialogs::COption2;

// A file with every key set to a non-zero value of its range, so a change is visible.
constexpr char kStoredOptions[] = "[Dustra]\r\nTIMER=2\r\nCPU=1\r\nWRITE_LOG=1\r\nDATE_LOG=1\r\n"
                                  "COLOR=1\r\nEXECUTE=3\r\nCANCEL=1\r\nOPTION=2\r\n";

// Each test starts from an ini file in its own temporary tree, read into options, with the dialog
// built on that same options object. Tests drive the dialog through its widgets' object names,
// then compare options in memory and the file on disk.
class OptionDialogTest : public testing::Test {
protected:
    void SetUp() override {
        tree.file("Dustra.ini", kStoredOptions);
        ASSERT_TRUE(options.Read(tree.path("Dustra.ini")));
        dialog = std::make_unique<COption2>(options);
    }

    // EXPECT_NE is used because the ASSERT macros need a function that returns void. The lookup
    // matches widget type as well as object name.
    template <class Widget> Widget* control(const char* name) {
        auto* widget = dialog->findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QComboBox* list(const char* name) { return control<QComboBox>(name); }
    void click(const char* name) { control<QPushButton>(name)->click(); }

    // List positions equal the stored values, so a value goes straight in as an index. writeLog,
    // dateLog and color are not passed on to any control here.
    void chooseEveryControl(const OptionValues& values) {
        list("list1028")->setCurrentIndex(values.timer);
        list("list1029")->setCurrentIndex(values.cpu);
        list("list1039")->setCurrentIndex(values.execute);
        list("list1070")->setCurrentIndex(values.option);
        control<QCheckBox>("check1023")->setChecked(values.cancel == 1);
    }

    // Reads the file into a new Options, so a comparison covers what reached the disk and not what
    // the fixture's object still holds.
    OptionValues storedValues() {
        Options reread;
        reread.Read(tree.path("Dustra.ini"));
        return reread.Values();
    }

    TempTree tree;
    Options options;
    // Declared after options so that it is destroyed first; the dialog still refers to options
    // after construction.
    std::unique_ptr<COption2> dialog;
};

TEST_F(OptionDialogTest, OpeningShowsTheCurrentValues) {
    struct Case {
        const char* list;
        const char* text;
    };
    // The two lists with the same text stand at different positions: TIMER=2 and CPU=1 both show
    // 中.
    for (const Case& c : {Case{"list1028", "中"}, Case{"list1029", "中"},
                          Case{"list1039", "少ない"}, Case{"list1070", "操作性優先"}}) {
        EXPECT_EQ(list(c.list)->currentText(), QString::fromUtf8(c.text)) << c.list;
    }
    EXPECT_TRUE(control<QCheckBox>("check1023")->isChecked());
}

TEST_F(OptionDialogTest, EveryRunStartsFromTheCurrentValues) {
    // Changed after SetUp built the dialog, so the new text can only appear if show() loads the
    // values again.
    options.Set(settings::OptionIndex::Timer, 0);
    dialog->show();
    EXPECT_EQ(list("list1028")->currentText(), QString::fromUtf8("実行しない"));
    dialog->hide();
}

TEST_F(OptionDialogTest, OkWithoutChangesRewritesAllEightKeys) {
    // A file that gives only TIMER: OK must write the other seven keys with their values.
    tree.file("Dustra.ini", "[Dustra]\nTIMER=2\n");
    // SetUp had read CPU=1; this file has no CPU key, and the value written below is CPU=0, so
    // Read must not keep values from the earlier file.
    ASSERT_TRUE(options.Read(tree.path("Dustra.ini")));
    COption2 fresh(options);
    fresh.findChild<QPushButton*>(QStringLiteral("ok"))->click();

    EXPECT_EQ(fresh.result(), QDialog::Accepted);
    const std::string text = tree.read("Dustra.ini");
    for (const char* key : {"TIMER=2", "CPU=0", "WRITE_LOG=0", "DATE_LOG=0", "COLOR=0", "EXECUTE=0",
                            "CANCEL=0", "OPTION=0"}) {
        EXPECT_NE(text.find(key), std::string::npos) << key;
    }
}

TEST_F(OptionDialogTest, CancelAfterChangingEveryControlStoresNothing) {
    const OptionValues before = options.Values();
    chooseEveryControl(OptionValues{});
    click("cancel");

    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(options.Values(), before);
    // Compares the whole file text, so a rewrite in another layout would fail even with equal
    // values.
    EXPECT_EQ(tree.read("Dustra.ini"), kStoredOptions);
}

TEST_F(OptionDialogTest, OkStoresTheFiveChoicesAndKeepsTheMenuOptions) {
    OptionValues chosen;
    chosen.timer = 0; // 実行しない stops the scheduler tick
    chosen.cpu = 2;
    chosen.execute = 1;
    chosen.option = 1;
    chosen.cancel = 0;
    chooseEveryControl(chosen);
    click("ok");

    // The three menu options were 1 in the stored file and no control was set for them, so OK has
    // to carry them over.
    OptionValues expected = chosen;
    expected.writeLog = 1;
    expected.dateLog = 1;
    expected.color = 1;
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(options.Values(), expected);
    EXPECT_EQ(storedValues(), expected);
}

} // namespace
