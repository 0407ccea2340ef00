// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: its menus, toolbars and status bar item by item in their places, the
// option items, the document commands, queueing from the 操作 menu, closing with a task on the
// worker and without a tray, timer 4, dropped log files, the panes' keyboard steps, the list
// files, the addresses and the about dialog. Every window runs on the offscreen platform.
#include "ui/MainFrame.h"

#include "RecordingMessageBox.h"
#include "ScopedEnvironment.h"
#include "TempTree.h"
#include "Waiting.h"
#include "core/ResultLog.h"
#include "core/RunJournal.h"
#include "core/TaskProgress.h"
#include "core/VimoLibrary.h"
#include "platform/TestPoint.h"
#include "platform/Text.h"
#include "settings/IniFile.h"
#include "settings/Options.h"
#include "settings/SettingsData.h"
#include "tests/ui/dialogs/EveryDialog.h"
#include "tests/ui/dialogs/TabOrder.h"
#include "ui/AboutDialog.h"
#include "ui/ExeListView.h"
#include "ui/LinkAddresses.h"
#include "ui/LockIndicators.h"
#include "ui/LogListView.h"
#include "ui/PaneSplitter.h"
#include "ui/PreviewDialog.h"
#include "ui/ProgressRowDelegate.h"
#include "ui/QtMessageBox.h"
#include "update/UpdateDownload.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QLocalSocket>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::processEventsUntil;

using settings::OptionIndex;
using ui::toQString;

// Expected strings are written as UTF-16 literals and converted here, so that comparisons with
// widget texts are between QStrings.
QString text(std::u16string_view units) { return toQString(units); }

// The window is not built with the fixture but by create(), so a test first sets options,
// registers folders and places files, and then creates the window over them. The window works on
// the fixture's own options and settings image: a test that changes image->entries after create()
// changes what the next run sees.
class MainFrame : public testing::Test {
protected:
    // The members are initialised before this body runs, so both environment variables already
    // name their folders in the tree when the folders are made here.
    MainFrame() {
        tree.folder("data");
        tree.folder("program");
        tree.folder("work/a");
        tree.folder("runtime");
        EXPECT_TRUE(options.Read(optionsFile()));
    }
    // The window goes first, while the options, library, settings image, message box and opener
    // list that it was given or reports to are still alive.
    ~MainFrame() override { frame.reset(); }

    std::u16string optionsFile() const { return tree.path("data/Dustra.ini"); }
    // A registered folder with these commands switched on.
    void registerFolder(std::initializer_list<core::CommandId> commands) {
        // Appends at entryCount and then raises it, so the first call fills entries[0] and a
        // second call entries[1], even for the same path. One test registers work/a twice this way
        // to get two tasks out of one command. Just the execute flags are set; the other fields of
        // each command keep their defaults.
        settings::FolderEntry& entry = image->entries[image->entryCount++];
        ASSERT_TRUE(settings::setFieldText(entry.executionPath, tree.path("work/a") + u"/"));
        for (const core::CommandId command : commands) {
            entry.head(command)->execute = 1;
        }
    }
    ui::CMainFrame& create(std::optional<core::CommandTable> commands = std::nullopt,
                           std::optional<bool> trayAvailable = std::nullopt) {
        // A test may call create() again, as the loops over cases do. The new window is
        // constructed before the assignment destroys the old one, so references taken from the
        // earlier window or its children are dead after this line.
        frame =
            std::make_unique<ui::CMainFrame>(ui::MainFrameParts{options, library, *image, common});
        if (trayAvailable) {
            // The tray answer, the commands and the address opener are handed over between
            // construction and Create(), so that Create() already finds them. The flag is copied
            // into the lambda because the lambda outlives this call's parameters.
            frame->UseTrayAvailability([available = *trayAvailable] { return available; });
        }
        if (commands) {
            // Without a table the window keeps its own commands and a run really deletes files in
            // the tree. Tests that need a run to hold, report or do nothing pass a table of their
            // own.
            frame->UseCommands(std::move(*commands));
        }
        // Records the address and answers true, meaning that a program opened it, so no browser or
        // editor starts. A test of the failing case replaces this opener after create().
        frame->SetUrlOpener([this](const QUrl& address) {
            opened.push_back(address);
            return true;
        });
        EXPECT_TRUE(frame->Create());
        return *frame;
    }
    // WF into the trash over work/a: a.txt stays, its copies b.txt and c.txt go. True once they
    // have and the execution list is empty.
    bool trashTwoCopiesWithWf() {
        // Its callers point XDG_DATA_HOME into the tree beforehand, since the trash is looked up
        // there; otherwise the copies would land in the trash of the user who runs the tests. The
        // old modification time sets a.txt apart from the two copies, which are written just now.
        registerFolder({core::CommandId::WF});
        image->entries[0].wf.useRecycleBin = 1;
        tree.file("work/a/a.txt", "same");
        tree.setModified("work/a/a.txt", 1000);
        tree.file("work/a/b.txt", "same");
        tree.file("work/a/c.txt", "same");
        create();
        act(32800).trigger();
        // Both halves are needed: the copies can be gone while the task's row is still in the
        // execution list, and the undo tests start from a finished task.
        return processEventsUntil([&] {
            return executionList().model()->rowCount() == 0 && !tree.exists("work/a/b.txt") &&
                   !tree.exists("work/a/c.txt");
        });
    }
    // Finds a menu or toolbar item by its command number. The check is an EXPECT because a fatal
    // assertion returns without a value, which a function returning a reference cannot do; the
    // same holds for the three lookups below.
    QAction& act(int commandId) {
        QAction* found = frame->action(commandId);
        EXPECT_NE(found, nullptr) << commandId;
        return *found;
    }
    // For actions that are looked up by object name instead of a command number, such as the two
    // pane steps.
    QAction& named(const char* objectName) {
        auto* found = frame->findChild<QAction*>(QString::fromLatin1(objectName));
        EXPECT_NE(found, nullptr) << objectName;
        return *found;
    }
    QToolBar& toolBar(const char* objectName) {
        auto* found = frame->findChild<QToolBar*>(QString::fromLatin1(objectName));
        EXPECT_NE(found, nullptr) << objectName;
        return *found;
    }
    // By name: without a meta-object of their own the views are found as QTreeViews.
    template <class Widget> Widget& pane(const char* objectName) {
        // The search by name goes through QWidget, and the cast that follows uses the C++ run-time
        // type, which needs no meta-object. A wrong name and a wrong type both end as a null
        // pointer and fail the check.
        auto* found =
            dynamic_cast<Widget*>(frame->findChild<QWidget*>(QString::fromLatin1(objectName)));
        EXPECT_NE(found, nullptr) << objectName;
        return *found;
    }
    ui::CLogListView& resultLog() { return pane<ui::CLogListView>("resultLog"); }
    ui::CExeListView& executionList() { return pane<ui::CExeListView>("executionList"); }
    // Asks the model and not the painted view, so it also works inside a running task, before the
    // view has had a chance to repaint.
    QString executionCell(int row, int column) {
        QAbstractItemModel& model = *executionList().model();
        return model.data(model.index(row, column)).toString();
    }
    // A log file holding rows, newest first.
    QString logFile(std::string_view name, std::initializer_list<std::u16string_view> paths) {
        // Each path is inserted on top, so the last one given ends up as row 0. For {"/one/",
        // "/two/"} row 0 is /two/ and row 1 is /one/; tests that pick a row by number rely on
        // this.
        core::ResultLog log;
        for (const std::u16string_view path : paths) {
            log.InsertTop({u"2026/05/17 10:15:30", u"重複ファイル削除", u"フォルダ：a",
                           u"3件のファイルを削除しました", std::u16string(path)});
        }
        // The name is widened byte by byte, which is right for ASCII names only. It may contain a
        // folder, as in "sub/saved.dtl", but that folder has to exist already.
        const std::u16string path =
            tree.path("work") + u"/" + std::u16string(name.begin(), name.end());
        EXPECT_TRUE(log.Save(path));
        return toQString(path);
    }
    std::int32_t optionInFile(OptionIndex index) {
        // A fresh Options object reads the file again, so the answer is what was saved to disk,
        // whatever the window's own options hold in memory.
        settings::Options reread;
        EXPECT_TRUE(reread.Read(optionsFile()));
        return reread.Get(index);
    }

    // Declared before the environment members because their initialisers ask it for paths, and
    // therefore destroyed after them.
    testing_support::TempTree tree;
    testing_support::ScopedEnvironment dataFolder{"DUSTRA_DATA_DIR", tree.native("data")};
    // The updater's socket lies here, away from the user's own.
    testing_support::ScopedEnvironment runtimeFolder{"XDG_RUNTIME_DIR", tree.native("runtime")};
    // Takes the place of message boxes: it keeps each one in shown and returns answer at once, so
    // nothing blocks. shown grows for the whole test; tests clear it before they count the boxes
    // of one step.
    testing_support::RecordingMessageBox boxes;
    settings::Options options;
    core::CVimoLibrary library;
    std::unique_ptr<settings::SettingsData> image = std::make_unique<settings::SettingsData>();
    // A site where nothing answers, so that a download fails at once.
    update::CCommon common{update::UpdateSite{QStringLiteral("http://127.0.0.1:9/"), {}, {}},
                           tree.path("program") + u"/"};
    // Filled by the opener that create() installs, in the order of the calls.
    std::vector<QUrl> opened;
    // The last member, empty until create() is called.
    std::unique_ptr<ui::CMainFrame> frame;
};

// One line per menu entry: the popup's path, the item's text with its shortcut after a tab,
// its status tip and its toolbar tooltip; "-" for a separator, ">" before a submenu's title.
struct MenuLine {
    QString path;
    QString item;
    QString statusTip;
    QString toolTip;
    friend bool operator==(const MenuLine&, const MenuLine&) = default;
};

// GoogleTest prints a failed comparison through this operator; without it a mismatch would show
// the raw bytes of four QStrings.
std::ostream& operator<<(std::ostream& out, const MenuLine& line) {
    return out << line.path.toStdString() << " | " << line.item.toStdString() << " | "
               << line.statusTip.toStdString() << " | " << line.toolTip.toStdString();
}

// The line of a menu entry as written in the table below: the prompt's first line is the status
// tip, its second the tooltip; without one the tooltip is the item's name without mnemonic and
// "...".
MenuLine expectedLine(std::u16string_view path, std::u16string_view item,
                      std::u16string_view prompt) {
    // Separators and submenu titles carry no tips. listMenu writes empty ones for them as well, so
    // the two sides compare equal.
    const QString itemText = text(item);
    if (itemText == QStringLiteral("-") || itemText.startsWith(u'>')) {
        return {text(path), itemText, {}, {}};
    }
    // Splitting an empty prompt still gives one empty part, so promptParts[0] exists in any case.
    const QStringList promptParts = text(prompt).split(u'\n');
    // Builds the default tooltip from the item. The dots must go before the mnemonic, because the
    // pattern matches at the end of the text only: "機能設定(&K)...\tCtrl+U" loses its shortcut, then
    // "...", then "(&K)", and leaves "機能設定".
    QString name = itemText.section(u'\t', 0, 0);
    name.remove(QStringLiteral("...")).remove(QRegularExpression(QStringLiteral("\\(&.\\)$")));
    return {text(path), itemText, promptParts[0], promptParts.size() > 1 ? promptParts[1] : name};
}

// Walks the menu depth first: a submenu's title line comes directly before its entries, whose path
// is the parent's path, a slash and that title, as in ツール(&T)/全データ共通キーワード(&A). The order of the
// lines is therefore the order on screen, and the expected table has to follow it.
void listMenu(const QMenu& menu, const QString& path, std::vector<MenuLine>& lines) {
    for (QAction* entry : menu.actions()) {
        if (entry->isSeparator()) {
            lines.push_back({path, QStringLiteral("-"), {}, {}});
        } else if (QMenu* submenu = entry->menu()) {
            lines.push_back({path, QStringLiteral(">") + submenu->title(), {}, {}});
            listMenu(*submenu, path + QStringLiteral("/") + submenu->title(), lines);
        } else {
            QString item = entry->text();
            if (!entry->shortcut().isEmpty()) {
                // toString() gives the portable form by default, so the text is "Ctrl+U" whatever
                // the language of the machine.
                item += QStringLiteral("\t") + entry->shortcut().toString();
            }
            lines.push_back({path, item, entry->statusTip(), entry->toolTip()});
        }
    }
}

// Compares the whole menu bar line by line with a table. An item added, removed or moved in the
// window needs the same change at the same place in the table, separators included.
TEST_F(MainFrame, TheMenuBarHoldsEveryItemInItsPlace) {
    create();
    const std::vector<std::vector<std::u16string_view>> expected{
        {u"ファイル(&F)", u"新規作成(&N)\tCtrl+N", u"新規にファイルを作成\n新規ファイル"},
        {u"ファイル(&F)", u"開く(&O)...\tCtrl+O", u"既存のファイルを開く\n開く"},
        {u"ファイル(&F)", u"上書き保存(&S)\tCtrl+S", u"作業中のファイルを上書きして保存する\n保存"},
        {u"ファイル(&F)", u"名前を付けて保存(&A)...",
         u"作業中のファイルを新しい名前で保存する\n名前をつけて保存"},
        {u"ファイル(&F)", u"-", u""},
        {u"ファイル(&F)", u"アプリケーションの終了(&X)", u"アプリケーションを終了する\n終了"},
        {u"表示(&V)", u"ﾂｰﾙﾊﾞｰ(&T)", u"ツール バーの 表示/非表示\nツール バーの表示切り替え"},
        {u"表示(&V)", u"ｺﾏﾝﾄﾞﾂｰﾙﾊﾞｰ(&C)",
         u"コマンドツール バーの 表示/非表示\nコマンドツール バーの表示切り替え"},
        {u"表示(&V)", u"ｵﾌﾟｼｮﾝﾂｰﾙﾊﾞｰ(&O)",
         u"オプションツール バーの 表示/非表示\nオプションツール バーの表示切り替え"},
        {u"表示(&V)", u"ｽﾃｰﾀｽﾊﾞｰ(&S)",
         u"ステータス バーの 表示/非表示\nステータス バーの表示切り替え"},
        {u"表示(&V)", u"分割(&P)", u"作業中のウィンドウを分割\n分割"},
        {u"操作(&S)", u"WF：重複ファイル削除(&W)", u"中身が同一のファイルを削除する"},
        {u"操作(&S)", u"FF：同一フォルダ⇔ファイル名削除(&F)",
         u"存在するフォルダ名と同名のファイルを削除する"},
        {u"操作(&S)", u"EM：空フォルダ削除(&M)", u"中身が空のフォルダを削除する"},
        {u"操作(&S)", u"EX：拡張子別ファイル削除(&X)",
         u"登録されていない拡張子のファイルを削除する"},
        {u"操作(&S)", u"BL：ブラックリストファイル削除(&B)",
         u"登録されている文字列を含むファイルを削除する"},
        {u"操作(&S)", u"-", u""},
        {u"操作(&S)", u"SZ：サイズ指定削除(&S)", u"指定したサイズに該当するファイルを削除する"},
        {u"操作(&S)", u"TR：ファイル移動(&T)", u"指定した文字列や拡張子毎にファイルを移動する"},
        {u"操作(&S)", u"PK：日付別一括削除(&P)", u"指定した日数以前のファイルを削除する"},
        {u"操作(&S)", u"-", u""},
        {u"操作(&S)", u"SW：サブフォルダ重複ファイル削除(&D)",
         u"サブフォルダ以下の全ファイルに対し中身が同一のファイルを削除する"},
        {u"操作(&S)", u"-", u""},
        {u"操作(&S)", u"処理待ちリストを一括クリア(&C)",
         u"現在の処理待ちになっているリストを全てクリアする"},
        {u"操作(&S)", u"処理を中断(&A)", u"実行中の処理を中断する\n処理を中断"},
        {u"操作(&S)", u"-", u""},
        {u"操作(&S)", u"元に戻す(&U)",
         u"最後に行った処理でゴミ箱に入れた項目と移動した項目を元に戻す"},
        {u"操作(&S)", u"実行前に確認(&R)",
         u"手動で実行する前に削除または移動する項目を一覧にし、選んだ項目だけを処理する"},
        {u"ツール(&T)", u"EXs：拡張子別設定(&X)...",
         u"拡張子別削除で削除したくない拡張子を登録する"},
        {u"ツール(&T)", u"BLs：ブラックリスト設定(&B)...",
         u"ブラックリスト削除で削除したい文字列を登録する"},
        {u"ツール(&T)", u"-", u""},
        {u"ツール(&T)", u">全データ共通キーワード(&A)", u""},
        {u"ツール(&T)/全データ共通キーワード(&A)", u"音楽系(&M)...",
         u"全データ共通キーワードを登録する"},
        {u"ツール(&T)/全データ共通キーワード(&A)", u"画像系(&P)...",
         u"全データ共通キーワードを登録する"},
        {u"ツール(&T)/全データ共通キーワード(&A)", u"動画系(&V)...",
         u"全データ共通キーワードを登録する"},
        {u"ツール(&T)/全データ共通キーワード(&A)", u"他系(&O)...",
         u"全データ共通キーワードを登録する"},
        {u"ツール(&T)", u"-", u""},
        {u"ツール(&T)", u"削除した項目のみ履歴に出力(&D)",
         u"削除した項目がある場合だけリストに表示する"},
        {u"ツール(&T)", u"日付毎にログを自動保存(&A)", u"日付毎にログを自動で保存する"},
        {u"ツール(&T)", u"機能ごとにログを色分けする(&C)", u"処理毎に色分けする"},
        {u"ツール(&T)", u"-", u""},
        {u"ツール(&T)", u"機能設定(&K)...\tCtrl+U", u"処理を行うフォルダを設定する"},
        {u"ツール(&T)", u"オプション(&O)...", u"詳細情報を設定する"},
        {u"ヘルプ(&H)", u"ヘルプ(&H)\tF1", u"ヘルプを表示する\nヘルプ"},
        {u"ヘルプ(&H)", u"-", u""},
        {u"ヘルプ(&H)", u"バージョン情報(&A)...",
         u"プログラム情報、バージョン、著作権を表示する\nバージョン情報"},
        {u"ヘルプ(&H)", u"最新版をダウンロード(&D)", u"最新版のアプリケーションをダウンロードする"},
    };
    std::vector<MenuLine> lines;
    for (QAction* popup : frame->menuBar()->actions()) {
        listMenu(*popup->menu(), popup->menu()->title(), lines);
    }
    // The sizes must match before the loop, which indexes both lists with one counter. This check
    // stops the test where a plain EXPECT would go on and read past the shorter list.
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(lines[i], expectedLine(expected[i][0], expected[i][1], expected[i][2]))
            << "entry " << i;
    }
}

// Checks which buttons each toolbar has and in what order, and then where the bars lie.
TEST_F(MainFrame, TheToolbarsHoldTheirButtonsAndDockInTwoRowsAtTheTop) {
    create();
    // The window has to be laid out before the bars' x and y mean anything.
    frame->show();
    struct Bar {
        const char* objectName;
        std::vector<int> buttons; // 0: a separator
    };
    const Bar bars[] = {
        {"standardToolBar", {57600, 57601, 57603, 0, 57664}},
        {"commandToolBar",
         {32800, 32782, 32813, 32784, 32785, 0, 32814, 32787, 32815, 0, 32860, 0, 32873}},
        {"optionsToolBar", {32832, 32825, 0, 32862, 32863, 32864, 32866, 0, 32835, 32842, 32843}},
    };
    for (const Bar& bar : bars) {
        QToolBar& shown = toolBar(bar.objectName);
        std::vector<int> buttons;
        for (QAction* entry : shown.actions()) {
            // Takes the command number out of the action's object name by dropping its first six
            // characters, the length of "action". A separator becomes 0, so the list can be
            // compared with the table as it is.
            buttons.push_back(entry->isSeparator() ? 0 : entry->objectName().mid(6).toInt());
            EXPECT_TRUE(entry->isSeparator() || !entry->icon().isNull()) << bar.objectName;
        }
        EXPECT_EQ(buttons, bar.buttons) << bar.objectName;
        EXPECT_EQ(shown.iconSize(), QSize(16, 16));
        EXPECT_TRUE(shown.isMovable());
        EXPECT_TRUE(shown.isFloatable());
        EXPECT_EQ(shown.allowedAreas(), Qt::AllToolBarAreas);
        EXPECT_EQ(frame->toolBarArea(&shown), Qt::TopToolBarArea);
    }
    QToolBar& standard = toolBar("standardToolBar");
    QToolBar& optionBar = toolBar("optionsToolBar");
    QToolBar& commandBar = toolBar("commandToolBar");
    // Same height and further right means the options bar shares the first row with the standard
    // bar. The command bar has a break before it, which starts the second row.
    EXPECT_EQ(optionBar.y(), standard.y());
    EXPECT_GT(optionBar.x(), standard.x());
    EXPECT_TRUE(frame->toolBarBreak(&commandBar));
    EXPECT_GT(commandBar.y(), standard.y());
    // The tooltip is the prompt's second line.
    EXPECT_EQ(standard.widgetForAction(&act(57600))->toolTip(), text(u"新規ファイル"));
    EXPECT_EQ(standard.widgetForAction(&act(57664))->toolTip(), text(u"バージョン情報"));
}

// Each item is triggered twice, once to hide and once to show, and its check mark has to follow
// the widget both times. The widgets report themselves visible only in a shown window, hence the
// show() at the start.
TEST_F(MainFrame, TheViewMenuShowsAndHidesTheToolbarsAndTheStatusBar) {
    create();
    frame->show();
    const std::pair<int, QWidget*> items[] = {
        {59392, &toolBar("standardToolBar")},
        {32793, &toolBar("commandToolBar")},
        {32830, &toolBar("optionsToolBar")},
        {59393, frame->statusBar()},
    };
    for (const auto& [commandId, widget] : items) {
        QAction& item = act(commandId);
        EXPECT_TRUE(item.isChecked()) << commandId;
        item.trigger();
        EXPECT_FALSE(widget->isVisible()) << commandId;
        EXPECT_FALSE(item.isChecked()) << commandId;
        item.trigger();
        EXPECT_TRUE(widget->isVisible()) << commandId;
        EXPECT_TRUE(item.isChecked()) << commandId;
    }
    // The toolbar area's own menu offers the same items.
    std::unique_ptr<QMenu> popup(frame->createPopupMenu());
    // The caller owns the menu that createPopupMenu() returns, so it is held in a unique_ptr. The
    // entries are compared by address: they are the View menu's own actions, and their check marks
    // therefore cannot drift apart.
    ASSERT_EQ(popup->actions().size(), 4);
    EXPECT_EQ(popup->actions()[0], &act(59392));
    EXPECT_EQ(popup->actions()[3], &act(59393));
}

TEST_F(MainFrame, TheStatusBarShowsReadyWhenIdleThePromptOnHoverAndTheLockIndicators) {
    create();
    frame->show();
    auto* idle = frame->statusBar()->findChild<QLabel*>(QStringLiteral("idleMessage"));
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->text(), text(u"レディ"));
    EXPECT_TRUE(idle->isVisible());

    // Sends the window the same status tip event as a mouse resting on the item. The temporary
    // message covers the idle label, which is why the label counts as not visible until the
    // message is cleared.
    act(32800).showStatusText(frame.get());
    EXPECT_EQ(frame->statusBar()->currentMessage(), text(u"中身が同一のファイルを削除する"));
    EXPECT_FALSE(idle->isVisible());
    frame->statusBar()->clearMessage();
    EXPECT_TRUE(idle->isVisible());

    const std::pair<const char*, const char*> indicators[] = {
        {"capsLockIndicator", "CAP"}, {"numLockIndicator", "NUM"}, {"scrollLockIndicator", "SCRL"}};
    // Starts at the idle label and moves on with each indicator, so the loop proves the order from
    // left to right: label, CAP, NUM, SCRL.
    int previousX = idle->x();
    for (const auto& [objectName, label] : indicators) {
        auto* indicator = frame->statusBar()->findChild<QLabel*>(QString::fromLatin1(objectName));
        ASSERT_NE(indicator, nullptr) << objectName;
        EXPECT_EQ(indicator->text(), QString::fromLatin1(label));
        EXPECT_GT(indicator->x(), previousX) << objectName;
        previousX = indicator->x();
    }
}

// Runs ReadLockStates on folders that imitate the system's LED directory. Without any lock LED, or
// with only a foreign one like phy0-led, there is no answer at all, as opposed to three locks that
// are off.
TEST(MainFrameLockIndicators, ALockIsOnWhileAnyKeyboardsLedForItIsLit) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> leds; // folder, brightness
        std::optional<ui::LockStates> expected;
    };
    // In the last case one keyboard has Caps Lock dark and another has it lit, with a line break
    // after the digit: the lock is on. A brightness of "x" counts as off, and so does Num Lock,
    // which has no LED there.
    const Case cases[] = {
        {{}, std::nullopt},
        {{{"phy0-led", "1"}}, std::nullopt},
        {{{"input3::capslock", "0"}, {"input3::numlock", "1"}, {"input3::scrolllock", "0"}},
         ui::LockStates{false, true, false}},
        {{{"input3::capslock", "0"}, {"input7::capslock", "1\n"}, {"input7::scrolllock", "x"}},
         ui::LockStates{true, false, false}},
    };
    for (const Case& c : cases) {
        // A new tree for each case, so that the LEDs of one case are not found in the next.
        testing_support::TempTree leds;
        for (const auto& [folder, brightness] : c.leds) {
            leds.file(folder + "/brightness", brightness);
        }
        EXPECT_EQ(ui::ReadLockStates(toQString(leds.path())), c.expected) << c.leds.size();
    }
}

// Each case switches its option on and off again, which leaves the state the next case starts
// from: unchecked and 0. The option is read from memory and from the file after each click, so a
// toggle that saves late would fail.
TEST_F(MainFrame, TheOptionItemsToggleTheirOptionSaveItAndShowIt) {
    create();
    struct Case {
        int commandId;
        OptionIndex option;
    };
    const Case cases[] = {
        {32835, OptionIndex::WriteLog}, {32842, OptionIndex::DateLog}, {32843, OptionIndex::Color}};
    QToolBar& optionBar = toolBar("optionsToolBar");
    for (const Case& c : cases) {
        QAction& item = act(c.commandId);
        auto* button = qobject_cast<QToolButton*>(optionBar.widgetForAction(&item));
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(item.isChecked());
        item.trigger();
        EXPECT_EQ(options.Get(c.option), 1) << c.commandId;
        EXPECT_EQ(optionInFile(c.option), 1) << c.commandId;
        EXPECT_TRUE(item.isChecked()) << c.commandId;
        EXPECT_TRUE(button->isChecked()) << c.commandId;
        // Only the colour option may colour the log; the other two must leave it plain.
        EXPECT_EQ(resultLog().coloured(), c.option == OptionIndex::Color);
        item.trigger();
        EXPECT_EQ(options.Get(c.option), 0) << c.commandId;
        EXPECT_EQ(optionInFile(c.option), 0) << c.commandId;
        EXPECT_FALSE(button->isChecked()) << c.commandId;
        EXPECT_FALSE(resultLog().coloured());
    }
}

// The options are set in memory before the window exists, so this covers the state taken over at
// creation, not a reaction to a click. The daily log option stays off to show that each item
// follows its own option.
TEST_F(MainFrame, StartedWithTheOptionsOnTheItemsAreCheckedAndTheLogColoured) {
    options.Set(OptionIndex::WriteLog, 1);
    options.Set(OptionIndex::Color, 1);
    create();
    EXPECT_TRUE(act(32835).isChecked());
    EXPECT_FALSE(act(32842).isChecked());
    EXPECT_TRUE(act(32843).isChecked());
    EXPECT_TRUE(resultLog().coloured());
}

TEST_F(MainFrame, WhileTheDailyLogIsOnTheDocumentIsTheDaysFile) {
    const QString dropped = logFile("old.dtl", {u"/old/"});
    create();
    EXPECT_EQ(frame->windowTitle(), text(u"無題 - Dustra"));
    act(32842).trigger();

    QToolBar& standard = toolBar("standardToolBar");
    for (const int commandId : {57600, 57601, 57603, 57604}) {
        EXPECT_FALSE(act(commandId).isEnabled()) << commandId;
        // The standard toolbar has buttons for 57600, 57601 and 57603 but none for 57604, for
        // which widgetForAction() returns null. That item is checked in the menu alone.
        if (QWidget* button = standard.widgetForAction(&act(commandId))) {
            EXPECT_FALSE(button->isEnabled()) << commandId;
        }
    }
    EXPECT_TRUE(frame->windowTitle().endsWith(text(u" - Dustra")));
    // Eight characters for the file's name and nine for " - Dustra". Only the length is compared,
    // as the name depends on the day.
    EXPECT_EQ(frame->windowTitle().size(), 8 + 9);
    // Opening another file would write its rows into the day's file.
    EXPECT_FALSE(frame->OpenDocument(dropped));
    EXPECT_EQ(resultLog().Log().Count(), 0);

    // Switching the daily log off gives the items back and makes the document an untitled one
    // again.
    act(32842).trigger();
    for (const int commandId : {57600, 57601, 57603, 57604}) {
        EXPECT_TRUE(act(commandId).isEnabled()) << commandId;
    }
    EXPECT_EQ(frame->windowTitle(), text(u"無題 - Dustra"));
}

// Follows one document through open, a new row, save and clear. The file is read back with a
// separate ResultLog, so the check is on what reached the disk: the two loaded rows and the
// inserted one, with the newest at row 0.
TEST_F(MainFrame, OpenSaveAndNewWorkOnTheResultLog) {
    const QString path = logFile("saved.dtl", {u"/first/", u"/second/"});
    create();
    ASSERT_TRUE(frame->OpenDocument(path));
    EXPECT_EQ(resultLog().Log().Count(), 2);
    EXPECT_EQ(frame->windowTitle(), text(u"saved.dtl - Dustra"));

    resultLog().Log().InsertTop({u"2026/05/18 08:00:00", u"空フォルダ削除", u"フォルダ：b",
                                 u"1件のフォルダを削除しました", u"/third/"});
    act(57603).trigger(); // the document has a name: no dialog
    core::ResultLog reread;
    // Load returns 0 when it succeeds.
    ASSERT_EQ(reread.Load(ui::toU16View(path)), 0);
    EXPECT_EQ(reread.Count(), 3);
    EXPECT_EQ(reread.Row(0).path, u"/third/");

    // 新規作成 empties the rows but the title keeps the file's name, so the document stays tied to
    // saved.dtl.
    act(57600).trigger();
    EXPECT_EQ(resultLog().Log().Count(), 0);
    EXPECT_EQ(frame->windowTitle(), text(u"saved.dtl - Dustra"));
}

// A save that fails is told, by 上書き保存 as by 名前を付けて保存, and the document keeps the
// file it had. The places cannot be written for any user: a file stands where the folder was,
// and a folder that is missing.
TEST_F(MainFrame, ASaveOfTheResultLogThatFailsIsTold) {
    struct Case {
        int commandId;
        std::u16string_view caption;
        std::string_view target;
        QString title;
    };
    const Case cases[] = {
        {57603, u"上書き保存", "work/sub/saved.dtl", text(u"saved.dtl - Dustra")},
        {57604, u"名前を付けて保存", "work/missing/new.dtl", text(u"無題 - Dustra")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        create();
        // The document needs a name for 上書き保存 to save without a dialog, so the file is first
        // written and opened. Only then is its folder replaced by a plain file, which makes the
        // later save fail for root too, unlike a folder without write permission.
        if (c.commandId == 57603) {
            tree.folder("work/sub");
            ASSERT_TRUE(frame->OpenDocument(logFile("sub/saved.dtl", {u"/first/"})));
            std::filesystem::remove_all(tree.native("work/sub"));
            tree.file("work/sub", "a file where the folder was");
        } else {
            // The file dialog is modal and trigger() does not return until it closes. The timer is
            // set up beforehand and fires in the dialog's own event loop.
            QTimer::singleShot(0, frame.get(), [&] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                ASSERT_NE(dialog, nullptr);
                // In the folder that holds the missing one, which the dialog cannot enter.
                dialog->setDirectory(toQString(tree.path("work")));
                dialog->selectFile(toQString(tree.path(c.target)));
                // accept() is protected in QFileDialog but public in QDialog. The call through the
                // base is virtual and still runs the file dialog's version.
                static_cast<QDialog*>(dialog)->accept(); // as its 保存 button does
            });
        }
        resultLog().Log().InsertTop({u"2026/05/18 08:00:00", u"空フォルダ削除", u"フォルダ：b",
                                     u"1件のフォルダを削除しました", u"/kept/"});
        // Boxes from an earlier case must not count, as exactly one is expected for each save.
        boxes.shown.clear();
        act(c.commandId).trigger();
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].caption, c.caption);
        EXPECT_EQ(boxes.shown[0].text, u"結果ログを保存できませんでした：" + tree.path(c.target));
        EXPECT_EQ(boxes.shown[0].icon, platform::MessageIcon::Warning);
        EXPECT_EQ(frame->windowTitle(), c.title);
        EXPECT_FALSE(tree.exists(c.target));
    }
}

// A failed load does not bring the earlier rows back: the row inserted here is gone afterwards and
// the title stays untitled. A caller cannot rely on the log surviving a bad file.
TEST_F(MainFrame, AFileThatCannotBeLoadedIsReportedAndLeavesTheLogEmpty) {
    create();
    resultLog().Log().InsertTop({u"d", u"n", u"i", u"s", u"/kept/"});
    EXPECT_FALSE(frame->OpenDocument(toQString(tree.path("work/missing.dtl"))));
    EXPECT_EQ(resultLog().Log().Count(), 0);
    EXPECT_EQ(frame->windowTitle(), text(u"無題 - Dustra"));
}

TEST_F(MainFrame, TheOperationMenuQueuesEachCommandForTheFoldersThatHaveItOn) {
    // One folder with nine commands switched on, so each menu item adds exactly one row.
    registerFolder({core::CommandId::WF, core::CommandId::FF, core::CommandId::EM,
                    core::CommandId::EX, core::CommandId::BL, core::CommandId::SZ,
                    core::CommandId::TR, core::CommandId::PK, core::CommandId::SW});
    // Commands that run nothing, so that the pump leaves every row queued however long the test
    // takes.
    create(core::CommandTable{});
    const std::pair<int, core::CommandId> items[] = {
        {32800, core::CommandId::WF}, {32782, core::CommandId::FF}, {32813, core::CommandId::EM},
        {32784, core::CommandId::EX}, {32785, core::CommandId::BL}, {32814, core::CommandId::SZ},
        {32787, core::CommandId::TR}, {32815, core::CommandId::PK}, {32860, core::CommandId::SW},
    };
    // The rows are never removed in between, so the row number also counts the items so far, and
    // each new row must appear at the end of the list.
    int row = 0;
    for (const auto& [commandId, queued] : items) {
        act(commandId).trigger();
        QCoreApplication::processEvents();
        ASSERT_EQ(executionList().model()->rowCount(), row + 1) << commandId;
        EXPECT_EQ(executionCell(row, core::execution::kName),
                  text(core::CommandName(static_cast<std::int32_t>(queued))))
            << commandId;
        ++row;
    }
    // Clears the nine waiting rows in one step.
    act(32819).trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(executionList().model()->rowCount(), 0);
}

// 元に戻す shows what will come back and asks; Yes puts the trashed copies back and adds its
// own row; then nothing is left to undo.
TEST_F(MainFrame, UndoPutsBackWhatTheLastTaskTrashedAfterAsking) {
    // Points the trash into the test's tree. It is set before the run and stays until the test
    // ends, because undo has to look in the same place the task used.
    const testing_support::ScopedEnvironment trash("XDG_DATA_HOME", tree.native("home"));
    ASSERT_TRUE(trashTwoCopiesWithWf());

    // The first round answers No: the question must name the trashed file, and nothing may move.
    boxes.answer = platform::MessageAnswer::No;
    act(32871).trigger();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].buttons, platform::MessageButtons::YesNo);
    EXPECT_NE(boxes.shown[0].text.find(u"ゴミ箱から戻す：" + tree.path("work/a/b.txt")),
              std::u16string::npos);
    EXPECT_FALSE(tree.exists("work/a/b.txt")) << "No puts nothing back";

    boxes.answer = platform::MessageAnswer::Yes;
    act(32871).trigger();
    EXPECT_EQ(tree.read("work/a/b.txt"), "same");
    EXPECT_EQ(tree.read("work/a/c.txt"), "same");
    // The undo's own row is the newest and therefore row 0. It counts the two files and names the
    // folder of the task that was undone.
    const core::ResultRow& row = resultLog().Log().Row(0);
    EXPECT_EQ(row.name, u"元に戻す");
    EXPECT_EQ(row.status, u"2件を元に戻しました");
    EXPECT_EQ(row.path, tree.path("work/a") + u"/");

    // The two questions asked so far are dropped, so the one box counted next is the message that
    // nothing is left.
    boxes.shown.clear();
    act(32871).trigger();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, u"元に戻せる処理はありません。");
}

// Undo runs off the window's thread: while it puts the first item back, the window's own
// timers still fire, and 処理を中断 in its progress box ends it before the next item. The row
// says so and the run can be undone again for the rest.
std::atomic<bool> undoHeld{false};
// Set by the test to release the undo thread, which waits for it in the hook below. Both flags are
// atomic because the window's thread and the undo thread share them.
std::atomic<bool> undoMayGoOn{false};
// Runs at the test points of the undo code. The name is compared first, so the counter rises only
// at "undo:placed", and only its first pass is held. The counter and the two flags are never
// reset, so the hold happens once in a test process.
void holdTheFirstUndo(const char* name) {
    static std::atomic<int> placed{0};
    if (std::string_view(name) == "undo:placed" && placed++ == 0) {
        undoHeld = true;
        while (!undoMayGoOn.load()) {
            std::this_thread::yield();
        }
    }
}

// Shows two things at once: the timer below can fire only if the window's event loop turns during
// the undo, and the cancel arrives while exactly one item is done.
TEST_F(MainFrame, UndoRunsOffTheWindowThreadAndItsProgressBoxStopsIt) {
    const testing_support::ScopedEnvironment trash("XDG_DATA_HOME", tree.native("home"));
    ASSERT_TRUE(trashTwoCopiesWithWf());

    boxes.answer = platform::MessageAnswer::Yes;
    platform::setTestPointHook(holdTheFirstUndo);
    // Runs only while the window's event loop runs as undo works: once undo holds at its first
    // item, 処理を中断 is chosen and the item goes on.
    std::function<void()> stopOnceHeld = [&] {
        // Asks again every millisecond until the undo thread reports that it is held. The function
        // has a name so that it can pass itself to the next timer.
        if (!undoHeld.load()) {
            QTimer::singleShot(1, frame.get(), stopOnceHeld);
            return;
        }
        auto* box = frame->findChild<QProgressDialog*>(QStringLiteral("backgroundWorkProgress"));
        ASSERT_NE(box, nullptr);
        Q_EMIT box->canceled(); // as its 処理を中断 button does
        // The item is released only after the cancel was sent. In the other order the undo might
        // take the second item before it sees the stop.
        undoMayGoOn = true;
    };
    // Has to be queued before the trigger, which returns only when the undo is over.
    QTimer::singleShot(0, frame.get(), stopOnceHeld);
    act(32871).trigger();
    // The hook is global to the process, so it is taken out again before anything else runs an
    // undo.
    platform::setTestPointHook(nullptr);
    const core::ResultRow& row = resultLog().Log().Row(0);
    EXPECT_EQ(row.name, u"元に戻す");
    EXPECT_EQ(row.status, u"1件を元に戻しました（中断）");
    // Adds two bools: exactly one of the copies is back. Which one comes first is left open.
    EXPECT_EQ(tree.exists("work/a/b.txt") + tree.exists("work/a/c.txt"), 1);

    boxes.shown.clear();
    // The stopped run is still listed, and undoing it again brings back the remaining file.
    act(32871).trigger();
    EXPECT_EQ(tree.read("work/a/b.txt"), "same");
    EXPECT_EQ(tree.read("work/a/c.txt"), "same");
}

// Everything came back, but the journal could not take the line that marks the run undone: the
// window says so, as the run stays listed as one to undo. From the first item on, the journal's
// descriptor writes into a pipe, which takes the lines but cannot be synced, as the mark must be.
std::function<void(std::string_view)> onUndoTestPoint;
// The hook is a plain function without captures. It passes the call on to a std::function, so that
// a test can use its local variables at the test point.
void callUndoTestPoint(const char* name) {
    if (onUndoTestPoint) {
        onUndoTestPoint(name);
    }
}

// The descriptor open on the journal file beneath folder; -1 when there is none.
int openJournalDescriptor(const std::string& folder) {
    // Each entry of /proc/self/fd is a link named after an open descriptor and pointing to its
    // file. A link that cannot be read is passed over. The slash after the folder keeps a
    // neighbour whose name merely starts the same from matching.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.starts_with(folder + "/") && target.ends_with(".journal")) {
            return std::stoi(entry.path().filename().string());
        }
    }
    return -1;
}

// The undo itself must succeed and be reported as such; only the final mark in the journal fails,
// which gives a second box after the question.
TEST_F(MainFrame, AnUndoThatCannotMarkItsRunUndoneSaysSo) {
    const testing_support::ScopedEnvironment trash("XDG_DATA_HOME", tree.native("home"));
    ASSERT_TRUE(trashTwoCopiesWithWf());
    const std::optional<std::string> journals = core::JournalFolder();
    ASSERT_TRUE(journals);

    int unsyncable[2] = {-1, -1};
    ASSERT_EQ(::pipe2(unsyncable, O_CLOEXEC), 0);
    int swapped = 0;
    // The counter rises only at "undo:placed", once for each file. The first pass swaps the
    // descriptor and the second does nothing, so it ends at 2, which the test checks to be sure
    // that the point was reached at all.
    onUndoTestPoint = [&](std::string_view name) {
        if (name != "undo:placed" || swapped++ != 0) {
            return;
        }
        const int journal = openJournalDescriptor(*journals);
        ASSERT_GE(journal, 0);
        // dup2 closes the journal file and lets its descriptor number stand for the pipe's writing
        // end. The journal code keeps using the number and does not notice. Writes still go
        // through, but syncing a pipe fails with an error.
        ASSERT_EQ(::dup2(unsyncable[1], journal), journal);
    };
    platform::setTestPointHook(callUndoTestPoint);
    boxes.answer = platform::MessageAnswer::Yes;
    act(32871).trigger();
    platform::setTestPointHook(nullptr);
    // The function holds references to this test's local variables, so it is emptied before they
    // go. The pipe's reading end stays open up to here as well: without a reader, writes into the
    // pipe would fail and not just the sync.
    onUndoTestPoint = {};
    ::close(unsyncable[0]);
    ::close(unsyncable[1]);

    EXPECT_EQ(swapped, 2);
    EXPECT_EQ(tree.read("work/a/b.txt"), "same");
    EXPECT_EQ(tree.read("work/a/c.txt"), "same");
    EXPECT_EQ(resultLog().Log().Row(0).status, u"2件を元に戻しました");
    ASSERT_EQ(boxes.shown.size(), 2u); // the question, then what went wrong
    EXPECT_EQ(boxes.shown[1].icon, platform::MessageIcon::Warning);
    EXPECT_TRUE(boxes.shown[1].text.starts_with(
        u"元に戻しましたが、元に戻したことを記録できませんでした（"))
        << platform::toDisplayUtf8(boxes.shown[1].text);
    EXPECT_NE(boxes.shown[1].text.find(u"この処理は元に戻せる処理として残ります。"),
              std::u16string::npos);
}

// A result row's own menu undoes the task that row reports, not the newest one.
TEST_F(MainFrame, TheRowMenuUndoesTheTaskOfItsRow) {
    // Two folders give two tasks from one command. Row 1, the older one, is then undone while a
    // newer task exists, which tells the row's own undo from the 元に戻す item that takes the latest
    // run.
    const testing_support::ScopedEnvironment trash("XDG_DATA_HOME", tree.native("home"));
    for (const char* folder : {"work/a", "work/b"}) {
        settings::FolderEntry& entry = image->entries[image->entryCount++];
        ASSERT_TRUE(settings::setFieldText(entry.executionPath, tree.path(folder) + u"/"));
        entry.wf.head.execute = 1;
        entry.wf.useRecycleBin = 1;
        const std::string base(folder);
        tree.file(base + "/a.txt", "same");
        tree.setModified(base + "/a.txt", 1000);
        tree.file(base + "/b.txt", "same");
    }
    create();
    act(32800).trigger();
    // One copy goes in each folder (which one, the sort's alternating direction decides).
    ASSERT_TRUE(processEventsUntil([&] {
        return executionList().model()->rowCount() == 0 && resultLog().Log().Count() == 2;
    }));
    // The newest row is on top, so the first folder's task has moved down to row 1.
    ASSERT_EQ(resultLog().Log().Row(1).path, tree.path("work/a") + u"/");

    boxes.answer = platform::MessageAnswer::Yes;
    // The menu belongs to the caller. It is built for one row, and its undo item is enabled only
    // if the task of that row can still be undone.
    std::unique_ptr<QMenu> menu(frame->resultRowMenu(1));
    auto* undo = menu->findChild<QAction*>(QStringLiteral("actionUndoRow"));
    ASSERT_NE(undo, nullptr);
    ASSERT_TRUE(undo->isEnabled());
    undo->trigger();
    EXPECT_TRUE(tree.exists("work/a/a.txt") && tree.exists("work/a/b.txt"));
    // Two bools that differ: one copy in folder b is still there and the other still in the trash.
    EXPECT_NE(tree.exists("work/b/a.txt"), tree.exists("work/b/b.txt"))
        << "the other task stays as it was";

    // The undo added its row on top, which moves the others down by one: the undo is row 0, folder
    // b's task row 1 and folder a's task row 2.
    menu.reset(frame->resultRowMenu(0)); // the undo's own row
    EXPECT_FALSE(menu->findChild<QAction*>(QStringLiteral("actionUndoRow"))->isEnabled());
    menu.reset(frame->resultRowMenu(2)); // folder a's row, undone now
    EXPECT_FALSE(menu->findChild<QAction*>(QStringLiteral("actionUndoRow"))->isEnabled());
}

// The row menu comes by keyboard too: Shift+F10 on the result log opens the current row's menu.
TEST_F(MainFrame, ShiftF10OpensTheResultRowsMenu) {
    create();
    ASSERT_TRUE(frame->OpenDocument(logFile("rows.dtl", {u"/one/", u"/two/"})));
    frame->show();
    ui::CLogListView& log = resultLog();
    log.setFocus();
    log.setCurrentIndex(log.model()->index(1, 0));
    bool undoItemShown = false;
    // The open menu runs an event loop of its own inside keyClick(). This timer fires in it, looks
    // for the undo item and closes the menu, without which keyClick() would not return. If no menu
    // comes, undoItemShown stays false and the last check fails.
    QTimer::singleShot(0, frame.get(), [&] {
        QWidget* menu = QApplication::activePopupWidget();
        ASSERT_NE(menu, nullptr);
        undoItemShown = menu->findChild<QAction*>(QStringLiteral("actionUndoRow")) != nullptr;
        menu->close();
    });
    QTest::keyClick(&log, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_TRUE(undoItemShown);
}

// With 実行前に確認 on, a by-hand run first lists what it would delete, and then deletes only
// what was kept ticked; the limit ends with that run.
TEST_F(MainFrame, APreviewedRunDeletesOnlyTheItemsKeptTicked) {
    // Three equal files make two deletions, enough to tick one and leave one.
    registerFolder({core::CommandId::WF});
    tree.file("work/a/a.txt", "same");
    tree.setModified("work/a/a.txt", 1000);
    tree.file("work/a/b.txt", "same");
    tree.setModified("work/a/b.txt", 2000);
    tree.file("work/a/c.txt", "same");
    tree.setModified("work/a/c.txt", 3000);
    create();
    act(32872).trigger();
    EXPECT_TRUE(act(32872).isChecked());
    // The preview switch is an option like the others and is saved as soon as it is clicked.
    EXPECT_EQ(optionInFile(OptionIndex::Preview), 1);
    std::vector<commands::PreviewItem> shown;
    // Stands in for the preview dialog: it keeps the list it was offered and returns a set with
    // the last item's path only. It is called before trigger() returns, so the list can be checked
    // right after.
    frame->UsePreviewChooser([&](const std::vector<commands::PreviewItem>& items) {
        shown = items;
        return std::optional<core::CCmnFunc::ItemSet>(core::CCmnFunc::ItemSet{items.back().path});
    });
    act(32800).trigger();
    ASSERT_EQ(shown.size(), 2u);
    for (const char* name : {"work/a/a.txt", "work/a/b.txt", "work/a/c.txt"}) {
        EXPECT_TRUE(tree.exists(name)) << "nothing goes before the choice: " << name;
    }
    ASSERT_TRUE(processEventsUntil([&] {
        return executionList().model()->rowCount() == 0 && resultLog().Log().Count() == 1;
    }));
    // One file and not two: the run kept to the chosen set. The two checks below make sure it was
    // the right one.
    EXPECT_EQ(resultLog().Log().Row(0).status, u"1件のファイルを削除しました");
    const std::string ticked = platform::toDisplayUtf8(shown.back().path);
    const std::string unticked = platform::toDisplayUtf8(shown.front().path);
    EXPECT_FALSE(std::filesystem::exists(ticked));
    EXPECT_TRUE(std::filesystem::exists(unticked));
}

// A preview says of each deletion whether it goes into the trash, as the task's ゴミ箱 setting
// says, but for the thumbnail cache EM removes in the folders it looks into: that goes for good.
TEST_F(MainFrame, APreviewTellsWhichDeletionsGoIntoTheTrash) {
    tree.file("work/a/a.txt", "same");
    tree.setModified("work/a/a.txt", 1000);
    tree.file("work/a/b.txt", "same");
    tree.folder("work/a/empty");
    tree.file("work/a/thumbs/Thumbs.db", "cache"); // keeps its folder from being empty
    registerFolder({core::CommandId::WF, core::CommandId::EM});
    create();
    act(32872).trigger(); // 実行前に確認 on
    std::vector<commands::PreviewItem> shown;
    frame->UsePreviewChooser([&](const std::vector<commands::PreviewItem>& items) {
        shown = items;
        // An empty optional means that the preview was cancelled. Nothing is queued, so the files
        // are all still there for the next case.
        return std::optional<core::CCmnFunc::ItemSet>(); // nothing runs
    });
    using Shown = std::tuple<std::string, bool, bool>; // path in the tree, folder, into the trash
    // The last case has the trash on and still expects false for Thumbs.db, while the empty folder
    // beside it goes into the trash.
    const struct {
        int menuCommand;
        bool trash;
        std::vector<Shown> items;
    } cases[] = {
        {32800, false, {{"work/a/b.txt", false, false}}},
        {32800, true, {{"work/a/b.txt", false, true}}},
        {32813, true, {{"work/a/thumbs/Thumbs.db", false, false}, {"work/a/empty", true, true}}},
    };
    for (const auto& c : cases) {
        // The window reads the settings image at each run, so the setting can change between cases
        // without a new window.
        image->entries[0].wf.useRecycleBin = c.trash ? 1 : 0;
        image->entries[0].em.useRecycleBin = c.trash ? 1 : 0;
        shown.clear();
        act(c.menuCommand).trigger();
        std::vector<Shown> items;
        for (const commands::PreviewItem& item : shown) {
            const std::string path = platform::toDisplayUtf8(item.path);
            // Cuts the tree's root and the slash after it, which leaves a path like work/a/b.txt
            // that can be written in the table.
            items.emplace_back(path.substr(platform::toDisplayUtf8(tree.path("")).size() + 1),
                               item.folder, item.intoTrash);
        }
        EXPECT_EQ(items, c.items) << c.menuCommand << (c.trash ? " into the trash" : "");
    }
}

// In the window program 元に戻す asks in a dialog: its heading counts what comes back, with its
// size, and its list names each item; はい puts them back.
TEST_F(MainFrame, TheWindowProgramAsksToUndoWithAListOfWhatComesBack) {
    const testing_support::ScopedEnvironment trash("XDG_DATA_HOME", tree.native("home"));
    ASSERT_TRUE(trashTwoCopiesWithWf());
    // From here on messages go to real dialogs instead of the recording box, so the question has
    // to be answered on screen, by the function below.
    const ui::QtMessageBox windowBoxes; // the window program's boxes, over the recording ones
    QString heading;
    QStringList lines;
    // Looks every millisecond whether the modal window is the undo question, known by its object
    // name, so that a different dialog is not answered by mistake. The heading and list are read
    // before the click, since the click ends the dialog.
    std::function<void()> answerOnceAsked = [&] {
        QWidget* question = QApplication::activeModalWidget();
        if (question == nullptr || question->objectName() != QStringLiteral("undoQuestion")) {
            QTimer::singleShot(1, frame.get(), answerOnceAsked);
            return;
        }
        heading = question->findChild<QLabel*>(QStringLiteral("undoQuestionHeading"))->text();
        const QAbstractItemModel& model =
            *question->findChild<QListView*>(QStringLiteral("undoComeBackList"))->model();
        for (int row = 0; row < model.rowCount(); ++row) {
            lines.push_back(model.data(model.index(row, 0)).toString());
        }
        question->findChild<QPushButton*>(QStringLiteral("undoYes"))->click();
    };
    QTimer::singleShot(0, frame.get(), answerOnceAsked);
    act(32871).trigger();
    // Two files holding "same", four bytes each, make the 8 bytes.
    EXPECT_EQ(heading.toStdString(),
              "次の項目を元に戻します。よろしいですか？\n元に戻す項目：2件　8 バイト");
    // Sorted first, so the test does not depend on the order in which the items are listed.
    lines.sort();
    EXPECT_EQ(lines, (QStringList{text(u"ゴミ箱から戻す：" + tree.path("work/a/b.txt")),
                                  text(u"ゴミ箱から戻す：" + tree.path("work/a/c.txt"))}));
    EXPECT_EQ(tree.read("work/a/b.txt"), "same");
    EXPECT_EQ(tree.read("work/a/c.txt"), "same");
}

TEST_F(MainFrame, AFolderWithTheCommandOffIsNotQueued) {
    registerFolder({core::CommandId::FF});
    create(core::CommandTable{}); // a row queued by mistake could not run and vanish
    act(32800).trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(executionList().model()->rowCount(), 0);
}

// A fake task on the worker that runs until it is asked to stop, and then until the test lets
// it end, so that the test sees the window while the task stops.
struct HeldTask {
    // The flags are atomic because the task may run on the worker thread while the test reads and
    // sets them. A run goes through them in a fixed order: it raises runs, waits for the stop
    // request, sets stopSeen, and waits for mayEnd.
    std::atomic<int> runs{0};
    std::atomic<bool> stopSeen{false};
    std::atomic<bool> mayEnd{false};

    core::CommandTable table() {
        // The command under number 1, which the WF item starts. It keeps a pointer to this
        // HeldTask, so a test must not return while a run is still inside it.
        return core::CommandTable{{1, [this](core::TaskRecord& task) {
                                       ++runs;
                                       while (task.abortRequested.load() == 0) {
                                           std::this_thread::yield();
                                       }
                                       stopSeen = true;
                                       while (!mayEnd.load()) {
                                           std::this_thread::yield();
                                       }
                                   }}};
    }
};

TEST_F(MainFrame, ClosingAsksTheTaskOnTheWorkerToStopAndClosesOnceItHas) {
    options.Set(OptionIndex::Option, 2);  // on the worker
    options.Set(OptionIndex::Execute, 3); // the pump every 100 ms
    registerFolder({core::CommandId::WF});
    HeldTask task;
    create(task.table());
    frame->show();
    act(32800).trigger();
    ASSERT_TRUE(processEventsUntil([&] { return task.runs.load() == 1; }));

    // The first close is refused and only passes the stop request on. The window closes by itself
    // later, without a second call, once the task has ended.
    EXPECT_FALSE(frame->close()) << "the close waits for the task";
    ASSERT_TRUE(processEventsUntil([&] { return task.stopSeen.load(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame->isVisible()) << "the window stays up and repaints meanwhile";
    EXPECT_EQ(frame->statusBar()->currentMessage(), text(u"処理を中断しています"));
    EXPECT_EQ(executionCell(0, core::execution::kStatus), text(u"処理を中断しています"));

    // Lets the held task return. Until this is set the worker never finishes, and the window would
    // wait for it without end.
    task.mayEnd = true;
    ASSERT_TRUE(processEventsUntil([&] { return !frame->isVisible(); }));
}

TEST_F(MainFrame, StopEndsTheRunningTaskAndTheQueueGoesOn) {
    options.Set(OptionIndex::Option, 2);
    options.Set(OptionIndex::Execute, 3);
    // The same folder registered twice: one click queues two tasks, so there is a second one to go
    // on with after the first is stopped.
    registerFolder({core::CommandId::WF});
    registerFolder({core::CommandId::WF});
    HeldTask task;
    create(task.table());
    frame->show();
    // 処理を中断 is enabled only while a task runs; it is checked here before the start, during the
    // run, and at the end with the list empty.
    EXPECT_FALSE(act(32873).isEnabled()) << "nothing runs";
    act(32800).trigger();
    ASSERT_TRUE(processEventsUntil([&] { return task.runs.load() == 1; }));
    EXPECT_TRUE(act(32873).isEnabled());

    act(32873).trigger();
    ASSERT_TRUE(processEventsUntil([&] { return task.stopSeen.load(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->statusBar()->currentMessage(), text(u"処理を中断しています"));
    EXPECT_EQ(executionCell(0, core::execution::kStatus), text(u"処理を中断しています"));
    // Reset before the first task may end, so the flag cannot still hold its value from that run.
    // mayEnd then stays true, so the second task returns as soon as it is asked to stop.
    task.stopSeen = false;
    task.mayEnd = true;

    // The second folder's task runs next; stopped too, the queue is empty.
    ASSERT_TRUE(processEventsUntil([&] { return task.runs.load() == 2; }));
    // The message about stopping belongs to the first task and must be gone when the second one
    // starts.
    EXPECT_TRUE(frame->statusBar()->currentMessage().isEmpty());
    act(32873).trigger();
    ASSERT_TRUE(processEventsUntil([&] { return executionList().model()->rowCount() == 0; }));
    // A stopped task still leaves its row in the result log, so there are two.
    EXPECT_EQ(resultLog().model()->rowCount(), 2);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_FALSE(act(32873).isEnabled());
}

// A click that reaches the window through its event queue, as a user's does.
void postClick(QWidget* button) {
    // Press and release are only queued here and take effect when the window next handles its
    // events. The queue owns the two events and deletes them after delivery.
    const QPointF at(button->width() / 2.0, button->height() / 2.0);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QCoreApplication::postEvent(button, new QMouseEvent(type, at, button->mapToGlobal(at),
                                                            Qt::LeftButton, Qt::LeftButton,
                                                            Qt::NoModifier));
    }
}

// An action is associated with its menu and toolbar as well as with the button that shows it, so
// the list is searched for the first tool button. The result is null for an action that is on no
// toolbar.
QWidget* buttonOf(QAction& action) {
    for (QObject* object : action.associatedObjects()) {
        if (auto* button = qobject_cast<QToolButton*>(object)) {
            return button;
        }
    }
    return nullptr;
}

// A task in the window's own thread (速度優先) still takes 処理を中断 from the toolbar while it
// reports its progress; any other click meanwhile (here: running WF again) is dropped.
TEST_F(MainFrame, ATaskInTheWindowsThreadTakesTheStopButtonAndNothingElse) {
    options.Set(OptionIndex::Option, 1);
    options.Set(OptionIndex::Execute, 3);
    registerFolder({core::CommandId::WF});
    // Plain variables are enough, since the task runs in the same thread as the test.
    int runs = 0;
    bool stopSeen = false;
    create(core::CommandTable{
        {1, [&](core::TaskRecord& task) {
             ++runs;
             // The WF click is queued ahead of the stop click, so it is already dealt with when
             // the stop arrives. Had it been taken, a second task would have run and runs would be
             // 2.
             postClick(buttonOf(act(32800)));
             postClick(buttonOf(act(32873)));
             // A limit, so that a stop that never arrives makes the test fail instead of hanging:
             // the loop ends and stopSeen is false.
             const auto limit = std::chrono::steady_clock::now() + testing_support::kWaitLimit;
             while (task.abortRequested.load() == 0 && std::chrono::steady_clock::now() < limit) {
                 // Reporting progress is what gives the window the chance to take the stop click;
                 // the loop does nothing else that would let events in.
                 task.statusView->showStatus(u"重複ファイルをチェック中です");
             }
             stopSeen = task.abortRequested.load() != 0;
         }}});
    frame->show();
    ASSERT_NE(buttonOf(act(32873)), nullptr);
    act(32800).trigger();
    ASSERT_TRUE(
        processEventsUntil([&] { return runs == 1 && executionList().model()->rowCount() == 0; }));
    EXPECT_TRUE(stopSeen);
    EXPECT_EQ(runs, 1) << "the click on WF during the task was dropped";
    EXPECT_EQ(resultLog().model()->rowCount(), 1);
}

// A step that reports nothing while it works (a listing, a sort) runs off the window's thread
// while the task is in it, so the stop button is still taken and reaches the step's stop flag.
TEST_F(MainFrame, AQuietStepOfATaskInTheWindowsThreadStillTakesTheStop) {
    options.Set(OptionIndex::Option, 1);
    options.Set(OptionIndex::Execute, 3);
    registerFolder({core::CommandId::WF});
    bool stopSeenInStep = false;
    bool stepRanElsewhere = false;
    bool ran = false;
    create(core::CommandTable{
        {1, [&](core::TaskRecord& task) {
             ran = true;
             const QThread* taskThread = QThread::currentThread();
             // RunQuietStep returns what the step returned, here false. The step reports nothing,
             // so the stop can reach it only if the window's thread goes on handling events in the
             // meantime.
             const bool result = core::RunQuietStep(task, [&] {
                 stepRanElsewhere = QThread::currentThread() != taskThread;
                 // The click is made in the window's thread, where Qt
                 // keeps its input devices.
                 QMetaObject::invokeMethod(
                     frame.get(), [&] { postClick(buttonOf(act(32873))); }, Qt::QueuedConnection);
                 // The same limit as in the test above: a lost click ends the step with
                 // stopSeenInStep false.
                 const auto limit = std::chrono::steady_clock::now() + testing_support::kWaitLimit;
                 while (task.abortRequested.load() == 0 &&
                        std::chrono::steady_clock::now() < limit) {
                     std::this_thread::yield();
                 }
                 stopSeenInStep = task.abortRequested.load() != 0;
                 return false;
             });
             EXPECT_FALSE(result);
         }}});
    frame->show();
    act(32800).trigger();
    ASSERT_TRUE(
        processEventsUntil([&] { return ran && executionList().model()->rowCount() == 0; }));
    EXPECT_TRUE(stepRanElsewhere);
    EXPECT_TRUE(stopSeenInStep);
    EXPECT_EQ(resultLog().model()->rowCount(), 1);
}

TEST_F(MainFrame, WithoutFoldersTheLogShowsAHintAndARunSaysWhyItQueuesNothing) {
    // No folder is registered and no command can run, so the hint and the messages alone are
    // tested.
    create(core::CommandTable{});
    frame->show();
    EXPECT_EQ(resultLog().emptyHint(),
              text(u"機能設定（Ctrl+U）で処理するフォルダを登録してください"));
    act(32800).trigger();
    EXPECT_EQ(
        frame->statusBar()->currentMessage(),
        text(u"処理するフォルダが登録されていません。機能設定（Ctrl+U）で登録してください。"));

    // Changing the image is not enough, as the window looks at the folders again when its settings
    // dialog returns. An empty dialog is installed and opened for that purpose.
    registerFolder({core::CommandId::FF});
    frame->SetDialog(32823, [](QWidget*) {}); // the settings dialog registered it
    act(32823).trigger();
    EXPECT_TRUE(resultLog().emptyHint().isEmpty());
    // Now a folder exists but has WF off, so the message differs from the first one: it names the
    // command to switch on instead of asking for a folder.
    act(32800).trigger();
    EXPECT_EQ(frame->statusBar()->currentMessage(),
              text(u"WFを実行するフォルダがありません。機能設定（Ctrl+U）でフォルダのWFを有効にして"
                   u"ください。"));
    EXPECT_EQ(executionList().model()->rowCount(), 0);
}

TEST_F(MainFrame, ThePanesStartAt200And170AndShareTheHeightATallerWindowAddsAlike) {
    create();
    frame->resize(900, 700);
    frame->show();
    auto* splitter = &pane<ui::PaneSplitter>("paneSplitter");
    // At each height the panes must together be clearly larger than their starting 370, or the
    // comparison of proportions would say nothing about the added height.
    for (const int height : {700, 1000, 1400}) {
        frame->resize(900, height);
        QCoreApplication::processEvents();
        const QList<int> sizes = splitter->sizes();
        EXPECT_GT(sizes[0] + sizes[1], 370 + 200) << height;
        // Both grow, keeping the starting split's proportion.
        EXPECT_NEAR(static_cast<double>(sizes[0]) / sizes[1], 200.0 / 170.0, 0.02) << height;
    }
}

// A task in the UI thread keeps the event loop from turning: its progress still shows, the
// text and, for the bar, its count as numbers.
TEST_F(MainFrame, TheProgressOfATaskInTheUiThreadShowsWhileItRuns) {
    options.Set(OptionIndex::Option, 1);  // in the UI thread
    options.Set(OptionIndex::Execute, 3); // the pump every 100 ms
    registerFolder({core::CommandId::WF});
    QString shownDuringTheRun;
    std::optional<core::ProgressCount> countDuringTheRun;
    create(core::CommandTable{
        {1, [&](core::TaskRecord& task) {
             // The status view is how a task in this thread reaches the window; without it the
             // call below could show nothing.
             ASSERT_NE(task.statusView, nullptr);
             task.progressPos = 3;
             task.progressTotal = 8;
             EXPECT_TRUE(core::ShowTaskProgress(task, core::phase::kDeletingFiles));
             // The cell is read while the task is still in it, because the row leaves the list
             // once the task is done. Position 3 and total 8 appear as "3/8" at the end of the
             // phase's text, and the same numbers are kept for the bar.
             shownDuringTheRun = executionCell(0, core::execution::kStatus);
             countDuringTheRun =
                 ui::CellProgressCount(executionList().model()->index(0, core::execution::kStatus));
         }}});
    frame->show();
    act(32800).trigger();
    QCoreApplication::processEvents(); // the row is shown as queued
    ASSERT_TRUE(processEventsUntil([&] { return !shownDuringTheRun.isEmpty(); }));
    EXPECT_EQ(shownDuringTheRun, text(u"ファイルを削除しています 3/8"));
    EXPECT_EQ(countDuringTheRun, (core::ProgressCount{3, 8}));
}

TEST_F(MainFrame, WithoutATrayTheCloseButtonClosesAlsoWithCancelOn) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        GTEST_SKIP() << "this platform has a system tray";
    }
    // CANCEL would hide the window in the tray. With no tray there would be no icon to bring it
    // back, so the option must have no effect here.
    options.Set(OptionIndex::Cancel, 1);
    create();
    frame->show();
    EXPECT_EQ(frame->findChild<QSystemTrayIcon*>(), nullptr);
    EXPECT_TRUE(frame->close());
    EXPECT_FALSE(frame->isVisible());
}

// With a tray: the close button hides the window there when CANCEL is 1 (and closes it when
// it is 0), a left click on the icon brings it back, and the icon carries its tooltip and menu.
TEST_F(MainFrame, WithATrayTheCloseButtonHidesToItByCancelAndAClickRestores) {
    for (const int cancel : {1, 0}) {
        SCOPED_TRACE(cancel);
        options.Set(OptionIndex::Cancel, cancel);
        // Claims that a tray is available, so the icon is made even on the offscreen platform,
        // which need not have one.
        create(std::nullopt, true);
        frame->show();
        auto* tray = frame->findChild<QSystemTrayIcon*>(QStringLiteral("trayIcon"));
        ASSERT_NE(tray, nullptr);
        EXPECT_EQ(tray->toolTip(), text(u"Dustra ver02.01.00"));
        ASSERT_NE(tray->contextMenu(), nullptr);
        EXPECT_TRUE(tray->contextMenu()->actions().contains(&act(57665)));
        // close() returns false when the window refuses the event. The window is invisible in both
        // cases, so the return value is what tells hiding from closing.
        EXPECT_EQ(frame->close(), cancel == 0) << "a hidden window refuses the close";
        EXPECT_FALSE(frame->isVisible());
        if (cancel == 1) {
            // The signal a left click on the icon gives; the offscreen platform has no icon to
            // click.
            Q_EMIT tray->activated(QSystemTrayIcon::Trigger);
            EXPECT_TRUE(frame->isVisible());
            EXPECT_FALSE(frame->isMinimized());
        }
    }
}

// Hidden in the tray, the window is ended from the tray menu: the program ends too.
TEST_F(MainFrame, ExitFromTheTrayEndsTheProgramAlthoughNoWindowIsShown) {
    create();
    frame->show();
    frame->hide();
    // Fires once the event loop below is running. exec() returns 0 for the ordinary exit, while
    // the fallback timer would make it return 1 and fail the check.
    QTimer::singleShot(0, frame.get(), [this] { act(57665).trigger(); });
    // Only if the exit never comes; tied to the window, so that it cannot end a later test.
    QTimer::singleShot(30000, frame.get(), [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST_F(MainFrame, TheUpdatersReloadWaitsForTheWorkerAndItsEndClosesTheWindow) {
    options.Set(OptionIndex::Option, 2);
    options.Set(OptionIndex::Execute, 3);
    registerFolder({core::CommandId::WF});
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    create(core::CommandTable{{1, [&](core::TaskRecord&) {
                                   started = true;
                                   while (!release.load()) {
                                       std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                   }
                               }}});
    frame->show();
    // Speaks to the window as the updater does: it connects to the socket beneath the runtime
    // folder and writes the bare UTF-16 units without an end mark, so "Reload" is 12 bytes.
    const auto send = [this](std::u16string_view request) {
        QLocalSocket socket;
        socket.connectToServer(toQString(tree.path("runtime/dustra/control")));
        ASSERT_TRUE(socket.waitForConnected(30000));
        socket.write(reinterpret_cast<const char*>(request.data()),
                     static_cast<qint64>(request.size() * sizeof(char16_t)));
        socket.flush();
        socket.disconnectFromServer();
    };
    act(32800).trigger();
    ASSERT_TRUE(processEventsUntil([&] { return started.load(); }));
    auto* reloadTimer = frame->findChild<QTimer*>(QStringLiteral("reloadTimer"));

    // The request comes while the worker is busy, so it must be put off: the active timer shows
    // that it waits. When the task is released the timer stops and the library is loaded.
    send(u"Reload");
    ASSERT_TRUE(processEventsUntil([&] { return reloadTimer->isActive(); }));
    release = true;
    ASSERT_TRUE(processEventsUntil([&] { return !reloadTimer->isActive(); }));
    EXPECT_TRUE(library.IsLoaded());

    send(u"End");
    EXPECT_TRUE(processEventsUntil([&] { return !frame->isVisible(); }));
}

TEST_F(MainFrame, TimerFourRemovesTheUpdaterOrTriesAgainEveryTenSeconds) {
    struct Case {
        bool updaterPresent;
        bool timerRunsOn;
    };
    // The case with the updater comes first. Its file is deleted by the timer, so the second case
    // starts with none, as it needs.
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        if (c.updaterPresent) {
            tree.file("program/fetchora", "updater");
        }
        create();
        auto* timer = frame->findChild<QTimer*>(QStringLiteral("updaterCleanupTimer"));
        ASSERT_NE(timer, nullptr);
        EXPECT_TRUE(timer->isActive());
        EXPECT_EQ(timer->interval(), 1000);

        // Emits the signal through the meta-object, because timeout is private to QTimer. This
        // runs the check at once instead of waiting a second for it.
        ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout"));
        // Removing the file ends the timer's work. With no file to remove it runs on, slowed from
        // 1000 to 10000 ms.
        EXPECT_EQ(timer->isActive(), c.timerRunsOn) << c.updaterPresent;
        EXPECT_FALSE(tree.exists("program/fetchora"));
        if (c.timerRunsOn) {
            EXPECT_EQ(timer->interval(), 10000);
        }
    }
    // After a download (failing here: nothing answers) the next check comes in a second.
    boxes.shown.clear();
    // The window is the second case's, whose timer had slowed to ten seconds. The failed download
    // shows one box and sets the interval back to 1000 ms.
    act(32850).trigger();
    EXPECT_EQ(boxes.shown.size(), 1u);
    auto* timer = frame->findChild<QTimer*>(QStringLiteral("updaterCleanupTimer"));
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 1000);
}

TEST_F(MainFrame, ADroppedLogFileReplacesTheResultLogUnlessTheDaysFileOwnsIt) {
    struct Case {
        std::string_view name;
        int dateLog;
        bool accepted;
    };
    // The ending is compared without regard to case. Another ending is refused, and so is a good
    // file while the daily log is on.
    for (const Case c : {Case{"dropped.dtl", 0, true}, Case{"DROPPED.DTL", 0, true},
                         Case{"dropped.txt", 0, false}, Case{"dropped.dtl", 1, false}}) {
        const QString path = logFile(c.name, {u"/one/", u"/two/"});
        options.Set(OptionIndex::DateLog, c.dateLog);
        create();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        // Marked as refused first, so that it can be accepted afterwards only because the window
        // took it.
        enter.ignore();
        QCoreApplication::sendEvent(frame.get(), &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted) << c.name;
        // Sent even after a refused enter, which a real drag would not do: the drop handler must
        // refuse such files by itself, and the log stays empty.
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(frame.get(), &drop);
        EXPECT_EQ(resultLog().Log().Count(), c.accepted ? 2 : 0) << c.name;
        if (c.accepted) {
            EXPECT_EQ(resultLog().Log().Row(1).path, u"/one/");
        }
    }
}

TEST_F(MainFrame, F6AndShiftF6MoveTheFocusBetweenThePanes) {
    create();
    frame->show();
    QAction& next = named("actionNextPane");
    QAction& previous = named("actionPreviousPane");
    EXPECT_EQ(next.shortcut(), QKeySequence(Qt::Key_F6));
    EXPECT_EQ(previous.shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F6));
    // Starts from a known pane. With two panes each step leads to the other one, so two steps
    // forward are back at the start.
    resultLog().setFocus();
    next.trigger();
    // Asks the window for its own focus widget, which is kept even if the platform has not made
    // the window active.
    EXPECT_EQ(frame->focusWidget(), &executionList());
    next.trigger();
    EXPECT_EQ(frame->focusWidget(), &resultLog());
    previous.trigger();
    EXPECT_EQ(frame->focusWidget(), &executionList());
}

// Each arrow key moves the divider by 10 pixels. Return and Enter keep the new place, so two Down
// keys give +20 and one Up gives -10, while Escape goes back to the start although the keys before
// it had moved the divider.
TEST_F(MainFrame, SplitLetsTheKeyboardMoveTheDivider) {
    create();
    frame->resize(900, 700);
    frame->show();
    auto* splitter = &pane<ui::PaneSplitter>("paneSplitter");
    ui::PaneSplitterHandle* divider = splitter->divider();
    struct Case {
        std::vector<int> keys;
        int finalKey;
        int firstPaneChange;
    };
    const Case cases[] = {
        {{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}, Qt::Key_Escape, 0},
        {{Qt::Key_Down, Qt::Key_Down}, Qt::Key_Return, 20},
        {{Qt::Key_Up}, Qt::Key_Enter, -10},
    };
    for (const Case& c : cases) {
        // Measured anew for each case, as a kept move is the next case's starting point.
        const int before = splitter->sizes().first();
        // The focus is put on a known pane, since ending the split must hand it back to the widget
        // that had it before.
        executionList().setFocus();
        act(57653).trigger();
        EXPECT_EQ(frame->focusWidget(), divider);
        EXPECT_TRUE(divider->isKeyboardSplitting());
        for (const int key : c.keys) {
            QTest::keyClick(divider, static_cast<Qt::Key>(key));
        }
        QTest::keyClick(divider, static_cast<Qt::Key>(c.finalKey));
        EXPECT_FALSE(divider->isKeyboardSplitting());
        EXPECT_EQ(splitter->sizes().first(), before + c.firstPaneChange) << c.finalKey;
        EXPECT_EQ(frame->focusWidget(), &executionList());
    }
}

TEST_F(MainFrame, TheListFileItemsOpenTheirFileCreatingAMissingOneEmpty) {
    // One of the two files exists with a line in it and the other is missing, so the test covers
    // both creating an empty file and leaving an existing one untouched.
    tree.file("data/del.txt", "spam\n");
    create();
    const std::pair<int, std::string_view> items[] = {{32832, "type.txt"}, {32825, "del.txt"}};
    for (const auto& [commandId, name] : items) {
        opened.clear();
        act(commandId).trigger();
        const std::string relative = "data/" + std::string(name);
        ASSERT_EQ(opened.size(), 1u) << name;
        EXPECT_EQ(opened[0], QUrl::fromLocalFile(toQString(tree.path(relative))));
        EXPECT_TRUE(tree.exists(relative));
    }
    EXPECT_EQ(tree.read("data/type.txt"), "");
    EXPECT_EQ(tree.read("data/del.txt"), "spam\n");
}

// With no program to open them, the list files and the help page are named in a box rather
// than left unopened without a word.
TEST_F(MainFrame, AFileOrPageNoProgramOpensIsNamed) {
    ASSERT_TRUE(settings::WriteProfileString(optionsFile(), ui::kLinksSection, ui::kHelpAddressKey,
                                             u"https://help.test/dustra"));
    create();
    // Replaces the recording opener of create(). False means that no program took the address,
    // which must lead to a box.
    frame->SetUrlOpener([](const QUrl&) { return false; });
    const std::pair<int, std::u16string> items[] = {
        {32825, tree.path("data/del.txt")},
        {32832, tree.path("data/type.txt")},
        {57670, u"https://help.test/dustra"},
    };
    for (const auto& [commandId, named] : items) {
        boxes.shown.clear();
        act(commandId).trigger();
        ASSERT_EQ(boxes.shown.size(), 1u) << commandId;
        // Only the name is looked for in the message, so the wording around it may change.
        EXPECT_NE(boxes.shown[0].text.find(named), std::u16string::npos) << commandId;
    }
}

TEST_F(MainFrame, HelpAndTheAboutLinkOpenTheAddressesTheOptionsFileSets) {
    // The options file sets the help address alone. F1 must open it, while the link in the about
    // dialog falls back to the default home address.
    ASSERT_TRUE(settings::WriteProfileString(optionsFile(), ui::kLinksSection, ui::kHelpAddressKey,
                                             u"https://help.test/dustra"));
    create();
    act(57670).trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://help.test/dustra")));
    EXPECT_EQ(act(57670).shortcut(), QKeySequence(Qt::Key_F1));

    QString caption;
    QString link;
    // The about dialog is modal, so it is read and closed from its own event loop. Its OK button
    // ends it and lets trigger() return.
    QTimer::singleShot(0, frame.get(), [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        caption = dialog->windowTitle();
        link = dialog->findChild<QLabel*>(QStringLiteral("aboutLink"))->text();
        dialog->findChild<QPushButton*>(QStringLiteral("aboutOk"))->click();
    });
    act(57664).trigger();
    EXPECT_EQ(caption, text(u"バージョン情報 Dustra"));
    EXPECT_EQ(link, ui::DefaultLinkAddresses().home);
}

TEST(MainFrameLinkAddresses, TheOptionsFileOverridesEachDefault) {
    testing_support::TempTree tree;
    const std::u16string file = tree.path("Dustra.ini");
    const ui::LinkAddresses defaults = ui::DefaultLinkAddresses();
    // The help address must never be empty, as F1 relies on it. For the home address only the
    // placeholder text is ruled out.
    EXPECT_FALSE(defaults.help.isEmpty()); // the build's address, or the local help page
    EXPECT_FALSE(defaults.help.contains(QStringLiteral("example.")));
    EXPECT_FALSE(defaults.home.contains(QStringLiteral("example.")));
    EXPECT_EQ(ui::ConfiguredLinkAddresses(file).help, defaults.help); // no file yet

    ASSERT_TRUE(settings::WriteProfileString(file, ui::kLinksSection, ui::kHomeAddressKey,
                                             u"https://home.test/"));
    // Writes the key with an empty value, which is not the same as a missing key but has to be
    // treated alike.
    ASSERT_TRUE(settings::WriteProfileString(file, ui::kLinksSection, ui::kHelpAddressKey, u""));
    const ui::LinkAddresses configured = ui::ConfiguredLinkAddresses(file);
    EXPECT_EQ(configured.home, QStringLiteral("https://home.test/"));
    EXPECT_EQ(configured.help, defaults.help); // an empty value keeps the default
}

TEST(AboutDialog, ShowsTheVersionAndOpensTheHomePageFromItsLink) {
    std::vector<QUrl> opened;
    // The dialog opens nothing by itself: it calls the function it is given, so a click on the
    // link can be checked without a browser.
    ui::AboutDialog dialog(QStringLiteral("https://home.test/"), [&](const QUrl& address) {
        opened.push_back(address);
        return true;
    });
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), text(u"バージョン情報 Dustra"));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("aboutVersion"))->text(),
              text(u"Dustra Version 02.01.00"));
    auto* link = dialog.findChild<QLabel*>(QStringLiteral("aboutLink"));
    EXPECT_TRUE(link->font().underline());
    EXPECT_TRUE(link->font().bold());
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(dialog.findChild<QLabel*>(QStringLiteral("aboutIcon"))->pixmap().isNull());

    QTest::mouseClick(link, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://home.test/")));

    dialog.findChild<QPushButton*>(QStringLiteral("aboutOk"))->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    // The OK button has hidden the dialog, so it is shown again for the check of the Tab order. An
    // empty text means that no fault was found.
    dialog.show();
    EXPECT_EQ(testing_support::TabOrderFault(dialog), QString()); // the link and OK
}

// Every window opens within its screen's available area, frame and all, and the two with a
// designed size keep it where it fits. Run on the test platform's screen, and by entries of
// their own on a 1280x900 screen at scale 2 and a 2560x1600 screen at scale 2.
TEST_F(MainFrame, EveryWindowOpensWithinItsScreen) {
    // The outer rectangle includes the title bar and borders and must lie fully within the
    // available area. The designed size is demanded only if it fits together with the frame: on an
    // area 1000 wide, a window designed for 1100 just has to stay inside.
    const auto check = [](QWidget& window, const char* name, std::optional<QSize> designed) {
        window.show();
        const QRect available = window.screen()->availableGeometry();
        const QRect outer = window.frameGeometry();
        const QSize frameSize = outer.size() - window.size();
        EXPECT_TRUE(available.contains(outer))
            << name << ": " << outer.x() << "," << outer.y() << " " << outer.width() << "x"
            << outer.height() << " on " << available.width() << "x" << available.height();
        if (designed && available.width() >= designed->width() + frameSize.width() &&
            available.height() >= designed->height() + frameSize.height()) {
            EXPECT_EQ(window.size(), *designed) << name;
        }
        window.hide();
    };
    check(create(), "main window", QSize(1100, 640));

    testing_support::EveryDialog parts;
    for (const testing_support::NamedDialog& named : parts.dialogs()) {
        const std::unique_ptr<QDialog> dialog = named.make();
        // The window flags are passed along because setParent() without them would turn the dialog
        // into a child widget embedded in the main window.
        dialog->setParent(frame.get(), dialog->windowFlags());
        const bool functionSettings = std::string_view(named.name) == "機能設定";
        check(*dialog, named.name,
              functionSettings ? std::optional<QSize>(QSize(760, 560)) : std::nullopt);
    }
    ui::AboutDialog about(QStringLiteral("https://home.test/"), {}, frame.get());
    check(about, "about", std::nullopt);
}

TEST_F(MainFrame, TheSettingsDialogItemsWaitForTheirDialogs) {
    create();
    // An item stays disabled until SetDialog gives it a dialog to open, so a menu entry without a
    // function cannot be chosen.
    for (const int commandId : {32823, 32848, 32862, 32863, 32864, 32866}) {
        EXPECT_FALSE(act(commandId).isEnabled()) << commandId;
    }
    EXPECT_EQ(act(32823).shortcut(), QKeySequence(Qt::CTRL | Qt::Key_U));
    QWidget* parent = nullptr;
    frame->SetDialog(32848, [&](QWidget* owner) {
        parent = owner;
        options.Set(OptionIndex::Color, 1);
    });
    ASSERT_TRUE(act(32848).isEnabled());
    act(32848).trigger();
    EXPECT_EQ(parent, frame.get());
    // The items follow what the options dialog changed.
    EXPECT_TRUE(act(32843).isChecked());
    EXPECT_TRUE(resultLog().coloured());
}

} // namespace
