// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SettingsDialogs.h"

#include "platform/QtText.h"
#include "settings/SettingsData.h"
#include "ui/MainFrame.h"
#include "ui/MainMenus.h"
#include "ui/dialogs/FunctionSettingsDialog.h"
#include "ui/dialogs/KeywordDialog.h"
#include "ui/dialogs/OptionDialog.h"

#include <memory>
#include <string_view>

namespace ui {
namespace {

// Registers with the main window a handler for each settings command; the handler builds its
// dialog when called and runs it modally from the stack. The handlers keep references to the
// frame, options, image and library they use, so those must outlive them, while imagePath is
// copied. The keyword handlers share one working copy and keep it alive between them.
struct KeywordItem {
    int commandId;
    std::u16string_view label;
};

// The label is more than a caption: its whole text, leading space included, goes to
// KeywordCategoryOf to find the category, so changing it here changes what is looked up.
constexpr KeywordItem kKeywordItems[] = {
    {command::kMusicKeywords, u"　音楽系キーワード"},
    {command::kImageKeywords, u"　画像系キーワード"},
    {command::kVideoKeywords, u"　動画系キーワード"},
    {command::kOtherKeywords, u"　他系キーワード"},
};

} // namespace

void InstallSettingsDialogs(CMainFrame& frame, settings::Options& options,
                            settings::SettingsData& image, core::CVimoLibrary& library,
                            const std::u16string& imagePath) {
    frame.SetDialog(command::kFunctionSettings,
                    [&frame, &image, &library, imagePath](QWidget* parent) {
                        ui::dialogs::COption::Hooks hooks;
                        hooks.applied = [&frame](const std::vector<int>& newSlotOfOldSlot) {
                            frame.FoldersMoved(newSlotOfOldSlot);
                        };
                        ui::dialogs::COption dialog(image, imagePath, library, hooks, parent);
                        dialog.exec();
                    });
    frame.SetDialog(command::kOptions, [&options](QWidget* parent) {
        ui::dialogs::COption2 dialog(options, parent);
        dialog.exec();
    });
    // From the main menu the dialog edits a common table: the working copy gets the live
    // table of the category first.
    auto area = std::make_shared<settings::EditArea>();
    for (const KeywordItem& item : kKeywordItems) {
        // item and area are captured by value, as the handler runs after this loop and function
        // have ended.
        frame.SetDialog(item.commandId, [&image, imagePath, area, item](QWidget* parent) {
            const QString label = platform::toQString(item.label);
            const ui::dialogs::KeywordCategory& category = ui::dialogs::KeywordCategoryOf(label);
            (*area).*category.commonTable = image.*category.liveCommonTable;
            ui::dialogs::CTRSet dialog(label, ui::dialogs::kOpenedFromMainMenu, *area, image,
                                       imagePath, parent);
            dialog.exec();
        });
    }
}

} // namespace ui
