// SPDX-License-Identifier: GPL-3.0-or-later
// Connects the settings dialogs to the main window's menu items: 機能設定, オプション and the
// four common-keyword dialogs.
#pragma once

#include <string>

namespace core {
class CVimoLibrary;
}
namespace settings {
class Options;
struct SettingsData;
} // namespace settings

namespace ui {

class CMainFrame;

// imagePath: the data file the dialogs write the live image to.
void InstallSettingsDialogs(CMainFrame& frame, settings::Options& options,
                            settings::SettingsData& image, core::CVimoLibrary& library,
                            const std::u16string& imagePath);

} // namespace ui
