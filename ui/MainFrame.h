// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: menus, the three toolbars, the status bar, the result log above the
// execution list, the tray icon, the timers, and the dispatch of tasks through the execution
// runner. The start-up (CDustraApp) creates it once every check has passed.
//
// The document is the result log: 新規作成, 開く, 上書き保存 and 名前を付けて保存 work on it,
// and a ".dtl" file dropped on the window is opened. While DATE_LOG is 1 the day's log file
// owns the list, so those four commands are disabled and nothing is opened into it.
//
// Closing: with CANCEL 1 and a system tray to come back from, the close button hides the
// window and leaves the tray icon; otherwise, and always for アプリケーションの終了 and the
// updater's "End", the window closes: a running task is asked to stop and the worker is
// awaited first, and the file-list library is unloaded with the window.
#pragma once

#include "core/Dispatcher.h"
#include "ui/QueueByHand.h"

#include <QMainWindow>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <vector>

class QAction;

namespace core {
class CVimoLibrary;
}
namespace settings {
class Options;
struct SettingsData;
} // namespace settings
namespace update {
class CCommon;
}

namespace ui {

// What the start-up hands over: everything loaded and checked, owned by the start-up and
// outliving the window.
struct MainFrameParts {
    settings::Options& options;
    core::CVimoLibrary& library;
    settings::SettingsData& image;
    update::CCommon& common;
};

// The window owns its parts, each with one job, and wires them together: the actions and bars
// (WindowMenus, StatusLine, Tray), the document (LogDocument), the option and dialog
// items (OptionItems, DialogItems), the outside links (LinkCommands), queueing by hand
// (QueueByHand), undo (UndoFlow), the updater (UpdateFlow), the running task's progress
// (FirstRowStatus) and a close while a task stops (CloseWhileStopping).
class CMainFrame : public QMainWindow {
public:
    // Opens an address or a file with the desktop's default program.
    using UrlOpener = std::function<bool(const QUrl& address)>;
    // Shows one of the settings dialogs modal over parent.
    using DialogOpener = std::function<void(QWidget* parent)>;

    explicit CMainFrame(MainFrameParts parts, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // The creation steps after construction: toolbars, status bar, the hidden work lists, the
    // timers, the tray icon and the two panes. False when the window cannot be made.
    bool Create();
    // Loads a log file as the document: a file given on the command line or dropped on the
    // window. False when it could not be loaded (the library's error box told why), and while
    // DATE_LOG is 1, when the day's log file owns the list.
    bool OpenDocument(const QString& path);

    // The action of a menu command by its number (57600, 32800, ...); the menu item and the
    // toolbar button share it. nullptr for a number that is no menu command, or before Create.
    QAction* action(int commandId) const;

    // Before Create: the commands tasks run, in place of the nine cleaning commands.
    void UseCommands(core::CommandTable commands);
    // Before Create: whether the desktop has a system tray, in place of asking Qt (tests of
    // the tray behaviour on platforms without one).
    void UseTrayAvailability(std::function<bool()> available);
    // How addresses (help, home page) and the list files are opened; QDesktopServices unless
    // set.
    void SetUrlOpener(UrlOpener opener);
    // The settings dialogs: 機能設定 (32823), オプション (32848) and the four common-keyword
    // dialogs (32862, 32863, 32864, 32866). An item without a dialog stays disabled. While the
    // function-settings dialog is open the scheduler tick waits; after the options dialog the
    // timers and the CPU pause follow the new options.
    void SetDialog(int commandId, DialogOpener open);
    // After the function-settings dialog applied: queued rows follow their folder to its new
    // slot (-1: the folder was deleted and its rows go).
    void FoldersMoved(const std::vector<int>& newSlotOfOldSlot);

    // CloseProgramMessage: closes the window like アプリケーションの終了, never to the tray.
    void CloseProgramMessage();

    // The context menu of the toolbar area: the 表示 menu's toolbar and status bar items.
    QMenu* createPopupMenu() override;
    // How the items of a 実行前に確認 preview are chosen, in place of the preview dialog: the
    // paths kept ticked, or nothing to run nothing.
    using PreviewChooser = ui::PreviewChooser;
    void UsePreviewChooser(PreviewChooser chooser);

    // The context menu of a result log row: 元に戻す for the task the row reports, enabled
    // while it can still be undone. The caller owns the menu.
    QMenu* resultRowMenu(int row);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Each time the window is shown it is fitted to its screen's available area: the designed
    // size where it fits, else what the area leaves (a large scale on a small screen).
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct State;

    // F6 and Shift+F6 move the focus between the panes.
    void createPaneKeys();
    // The services, the commands and the runner that queues and runs the tasks.
    void createRunner();
    // The result log above the execution list.
    void createPanes();
    // The parts that work on the panes and the runner.
    void createFlows();
    void connectCommands();

    void updateTitle();
    bool hidesToTray() const;
    // Stops the timers, asks a running task to stop and waits for the worker.
    void shutDown();
    // 処理を中断: the running task stops, the queue goes on.
    void stopRunningTask();
    void refreshStopItem();
    // The result log's hint while no folder is registered.
    void refreshFirstRunHint();

    std::unique_ptr<State> state_;
};

} // namespace ui
