// SPDX-License-Identifier: GPL-3.0-or-later
// The option items of ツール and the options toolbar: 削除した項目のみ履歴に出力 (WRITE_LOG),
// 日付毎にログを自動保存 (DATE_LOG), 機能ごとにログを色分けする (COLOR) and 実行前に確認. Each
// toggles its option in the options file; the check marks follow the options, the result log's
// colours COLOR, and the document commands are disabled while DATE_LOG is 1.
#pragma once

#include <functional>

namespace settings {
class Options;
}

namespace ui {

class CLogListView;
class WindowMenus;

class OptionItems {
public:
    // dailyLogToggled: after DATE_LOG changed. changed: after any item was toggled.
    OptionItems(settings::Options& options, const WindowMenus& menus, CLogListView& log,
                std::function<void()> dailyLogToggled, std::function<void()> changed);

    // Shows the options as they are now (also after the options dialog).
    void Refresh();

private:
    void toggle(int commandId);

    settings::Options& options_;
    const WindowMenus& menus_;
    CLogListView& log_;
    std::function<void()> dailyLogToggled_;
    std::function<void()> changed_;
};

} // namespace ui
