// SPDX-License-Identifier: GPL-3.0-or-later
// The commands that open something outside the window: the two list files (EXs, BLs) in the
// desktop's program for them, the help page (ヘルプ) and the about dialog with its link to the
// home page.
#pragma once

#include "ui/AboutDialog.h"
#include "ui/LinkAddresses.h"

#include <string_view>

class QWidget;

namespace ui {

class LinkCommands {
public:
    // How addresses and files are opened; QDesktopServices unless set.
    void SetUrlOpener(UrlOpener opener) { openUrl_ = std::move(opener); }
    // The addresses the options file optionsFile sets, over the defaults.
    void ReadAddresses(std::u16string_view optionsFile);

    // The user's list file in the data folder, created empty when missing.
    void OpenListFile(std::u16string_view name);
    // ヘルプ: the help page, or where it was looked for when there is none.
    void OpenHelp();
    void ShowAbout(QWidget& parent);

private:
    void openAddress(const QString& address);

    LinkAddresses links_;
    UrlOpener openUrl_ = DesktopUrlOpener();
};

} // namespace ui
