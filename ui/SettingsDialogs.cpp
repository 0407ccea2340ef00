#include "ui/SettingsDialogs.h"

#include "platform/QtText.h"
#include "settings/SettingsData.h"
#include "settings/dialogs/FunctionSettingsDialog.h"
#include "settings/dialogs/KeywordDialog.h"
#include "settings/dialogs/OptionDialog.h"
#include "ui/MainFrame.h"
#include "ui/MainMenus.h"

#include <memory>
#include <string_view>

namespace ui {
namespace {

struct KeywordItem {
    int commandId;
    std::u16string_view label;
};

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
                        settings::dialogs::COption::Hooks hooks;
                        hooks.applied = [&frame](const std::vector<int>& newSlotOfOldSlot) {
                            frame.FoldersMoved(newSlotOfOldSlot);
                        };
                        settings::dialogs::COption dialog(image, imagePath, library, hooks, parent);
                        dialog.exec();
                    });
    frame.SetDialog(command::kOptions, [&options](QWidget* parent) {
        settings::dialogs::COption2 dialog(options, parent);
        dialog.exec();
    });
    // From the main menu the dialog edits a common table: the working copy gets the live
    // table of the category first.
    auto area = std::make_shared<settings::EditArea>();
    for (const KeywordItem& item : kKeywordItems) {
        frame.SetDialog(item.commandId, [&image, imagePath, area, item](QWidget* parent) {
            const QString label = platform::toQString(item.label);
            const settings::dialogs::KeywordCategory& category =
                settings::dialogs::KeywordCategoryOf(label);
            (*area).*category.commonTable = image.*category.liveCommonTable;
            settings::dialogs::CTRSet dialog(label, settings::dialogs::kOpenedFromMainMenu, *area,
                                             image, imagePath, parent);
            dialog.exec();
        });
    }
}

} // namespace ui
