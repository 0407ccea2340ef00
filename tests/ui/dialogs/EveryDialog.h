// SPDX-License-Identifier: GPL-3.0-or-later
// Every settings dialog, each made from what it works on, for the tests that walk all of them
// (their Tab order, their place on the screen).
#pragma once

#include "core/VimoLibrary.h"
#include "settings/Options.h"
#include "settings/SettingsData.h"
#include "tests/common/TempTree.h"
#include "ui/dialogs/FunctionSettingsDialog.h"
#include "ui/dialogs/KeywordDialog.h"
#include "ui/dialogs/OptionDialog.h"
#include "ui/dialogs/ValueEditors.h"

#include <QDialog>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace testing_support {

// Builds the settings dialogs on demand for tests that check a property across them. A test keeps
// one EveryDialog alive, calls dialogs() for the list of names and factories, then runs a factory
// to get a fresh dialog that it owns. The factories reach the shared image, options, edit area and
// entry through the EveryDialog object, so that object has to outlive both the list and the
// dialogs made from it.
struct NamedDialog {
    const char* name;
    // Runs the construction when called, not when the list is made, so a test can create, check
    // and destroy one dialog before the next exists.
    std::function<std::unique_ptr<QDialog>()> make;
};

// What the dialogs edit: a settings image with one folder, its entry, the options file.
class EveryDialog {
public:
    EveryDialog() {
        // Fills the first free entry and raises the count in the same expression: on a new image,
        // "/a/" goes into entry 0 and entryCount becomes 1.
        EXPECT_TRUE(
            settings::setFieldText(image->entries[image->entryCount++].executionPath, u"/a/"));
        EXPECT_TRUE(options.Read(tree.path("Dustra.ini")));
    }

    std::vector<NamedDialog> dialogs() {
        using namespace ui::dialogs;
        // The factories below capture this closure by value with [=]. It carries the this pointer,
        // so they stay usable after dialogs() has returned and its local variable is gone.
        const auto context = [this] { return EditorContext{*entry, library}; };
        return {
            {"機能設定",
             [this] { return std::make_unique<COption>(*image, tree.path("data.dat"), library); }},
            {"オプション", [this] { return std::make_unique<COption2>(options); }},
            {"詳細設定 from the menu",
             [this] {
                 return std::make_unique<CTRSet>(QStringLiteral("　音楽系キーワード"),
                                                 kOpenedFromMainMenu, area, *image,
                                                 tree.path("data.dat"));
             }},
            {"詳細設定 from 機能設定",
             [this] {
                 return std::make_unique<CTRSet>(QStringLiteral("　音楽系キーワード"),
                                                 kOpenedFromFunctionSettings, area, *image,
                                                 tree.path("data.dat"));
             }},
            {"処理実行",
             [=] {
                 return std::make_unique<CCheckDialog>(context(), QStringLiteral("処理実行"), 1);
             }},
            {"サブフォルダ",
             [=] {
                 return std::make_unique<CCheckEditDialog>(context(),
                                                           QStringLiteral("サブフォルダ"), 1);
             }},
            {"サブフォルダ of SW",
             [=] {
                 return std::make_unique<CCheckEditDialog>(context(),
                                                           QStringLiteral("サブフォルダ"), 9);
             }},
            {"実行間隔",
             [=] {
                 return std::make_unique<CEditDialog>(context(), QStringLiteral("実行間隔"), 1);
             }},
            {"実行パス",
             [=] {
                 return std::make_unique<CPathDialog>(context(), QStringLiteral("実行パス"), 0);
             }},
            {"サイズ",
             [=] { return std::make_unique<CSizeDialog>(context(), QStringLiteral("サイズ"), 6); }},
        };
    }

private:
    // Declared first and therefore destroyed last, after the members that were given paths inside
    // it.
    TempTree tree;
    settings::Options options;
    core::CVimoLibrary library;
    std::unique_ptr<settings::SettingsData> image = settings::NewSettingsImage();
    settings::EditArea area{};
    // Separate from the image's entries: the value editors work on this one, and the folder "/a/"
    // in the image keeps its values.
    std::unique_ptr<settings::FolderEntry> entry = std::make_unique<settings::FolderEntry>();
};

} // namespace testing_support
