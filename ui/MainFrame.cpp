#include "ui/MainFrame.h"

#include "commands/CommandSet.h"
#include "core/CmnFunc.h"
#include "core/ExecutionRunner.h"
#include "core/ResultRow.h"
#include "core/RunUndo.h"
#include "core/TaskProgress.h"
#include "core/VimoLibrary.h"
#include "core/WorkLists.h"
#include "platform/DataDirectory.h"
#include "platform/EventLog.h"
#include "platform/FileSystem.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "settings/Options.h"
#include "settings/SettingsData.h"
#include "ui/AboutDialog.h"
#include "ui/BackgroundWork.h"
#include "ui/BusyInputFilter.h"
#include "ui/ExeListView.h"
#include "ui/LinkAddresses.h"
#include "ui/LockIndicators.h"
#include "ui/LogListView.h"
#include "ui/MainMenus.h"
#include "ui/PaneSplitter.h"
#include "ui/PreviewDialog.h"
#include "ui/QtMessageBox.h"
#include "update/ControlSocket.h"
#include "update/UpdateDownload.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace ui {
namespace {

using settings::OptionIndex;

constexpr std::u16string_view kApplicationTitle = u"Dustra";
constexpr std::u16string_view kUntitled = u"無題";
constexpr std::u16string_view kIdleText = u"レディ";
constexpr std::u16string_view kTrayToolTip = u"Dustra ver02.01.00";
constexpr std::u16string_view kDocumentFilter = u"Dustra Files (*.dtl)";
constexpr std::u16string_view kOpenCaption = u"開く";
constexpr std::u16string_view kSaveAsCaption = u"名前を付けて保存";

constexpr int kResultLogHeight = 200;
constexpr int kExecutionListHeight = 170;
constexpr int kUpdaterFirstCheckMs = 1000; // timer 4 after creation and after a download
constexpr int kUpdaterRetryMs = 10000;     // while the updater's file is still there
constexpr int kReloadPollMs = 100;         // a reload waits for the worker this often
constexpr int kLockPollMs = 250;
// The execution list shows a running task's progress at most this often: about ten times a
// second, on the worker as in the UI thread.
constexpr qint64 kProgressRepaintMs = 100;
// While a close waits for the running task to stop, it looks this often whether it has.
constexpr int kCloseWaitPollMs = 20;
constexpr std::u16string_view kFirstRunHint =
    u"機能設定（Ctrl+U）で処理するフォルダを登録してください";

struct QueueCommand {
    int commandId;
    core::CommandId queued;
};
constexpr QueueCommand kQueueCommands[] = {
    {command::kQueueWF, core::CommandId::WF}, {command::kQueueFF, core::CommandId::FF},
    {command::kQueueEM, core::CommandId::EM}, {command::kQueueEX, core::CommandId::EX},
    {command::kQueueBL, core::CommandId::BL}, {command::kQueueSZ, core::CommandId::SZ},
    {command::kQueueTR, core::CommandId::TR}, {command::kQueuePK, core::CommandId::PK},
    {command::kQueueSW, core::CommandId::SW},
};

struct OptionToggle {
    int commandId;
    OptionIndex option;
};
constexpr OptionToggle kOptionToggles[] = {
    {command::kWriteLog, OptionIndex::WriteLog},
    {command::kDateLog, OptionIndex::DateLog},
    {command::kColor, OptionIndex::Color},
    {command::kPreviewFirst, OptionIndex::Preview},
};

// Disabled while DATE_LOG is 1.
constexpr int kDocumentCommands[] = {command::kNew, command::kOpen, command::kSave,
                                     command::kSaveAs};

constexpr int kDialogCommands[] = {command::kFunctionSettings, command::kOptions,
                                   command::kMusicKeywords,    command::kImageKeywords,
                                   command::kVideoKeywords,    command::kOtherKeywords};

struct LockIndicator {
    std::u16string_view text;
    std::u16string_view objectName;
    bool LockStates::*state;
};
constexpr LockIndicator kLockIndicators[] = {
    {u"CAP", u"capsLockIndicator", &LockStates::capsLock},
    {u"NUM", u"numLockIndicator", &LockStates::numLock},
    {u"SCRL", u"scrollLockIndicator", &LockStates::scrollLock},
};

std::optional<QString> droppedLogFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls() || data->urls().isEmpty()) {
        return std::nullopt;
    }
    const QUrl& first = data->urls().first();
    if (!first.isLocalFile()) {
        return std::nullopt;
    }
    const QString path = first.toLocalFile();
    if (!path.endsWith(toQString(core::kLogFileExtension), Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    return path;
}

// Whether a window other than frame is on the screen and would keep the program running.
bool otherWindowShown(const QWidget* frame) {
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [frame](const QWidget* window) {
        return window != frame && window->isVisible() && window->parentWidget() == nullptr &&
               window->testAttribute(Qt::WA_QuitOnClose);
    });
}

// Starts timer; one that did not start is written to the event log and left stopped.
void startTimerOrLog(QTimer& timer, int periodMs) {
    timer.start(periodMs);
    if (timer.timerId() <= 0) {
        DUSTRA_EVENT_LOG(platform::kEventError, periodMs, 0);
    }
}

// Where a running task's progress texts go: the 状態 cell of the execution list's first row.
// The queue always holds the newest text, but the view is told at most every
// kProgressRepaintMs: a task reports every item, and a repaint per item would cost a task on
// the worker as much as the work (hundreds of repaints a second). A text held back is shown by
// a catch-up kProgressRepaintMs later, so the last one is never left out. A task in the UI
// thread keeps the event loop from turning until it ends, so for it the view catches up and
// repaints here.
// How often the window looks for the stop while a quiet step of a task in its thread works: half
// the repaint period, so that a stop is taken within about 0.1 s of the click whatever the
// phase.
constexpr qint64 kQuietStepLookMs = kProgressRepaintMs / 2;

class FirstRowStatus final : public core::StatusView {
public:
    FirstRowStatus() { clock_.start(); }

    // letInput, called after each repaint from a task in the UI thread, takes the input such
    // a task lets through (the stop button, the window's close).
    void attach(core::CTaskQueue& queue, CExeListView& view, std::function<void()> letInput) {
        queue_ = &queue;
        view_ = &view;
        letInput_ = std::move(letInput);
    }
    void detach() {
        queue_ = nullptr;
        view_ = nullptr;
    }

    void showStatus(std::u16string_view text) override {
        if (queue_ == nullptr) {
            return;
        }
        queue_->SetFirstRowStatus(text, false);
        const qint64 now = clock_.elapsed();
        if (now - lastShownMs_.load() < kProgressRepaintMs) {
            holdBack();
            return;
        }
        lastShownMs_.store(now);
        if (QThread::currentThread() == view_->thread()) {
            repaintFromUiThread();
        } else {
            view_->RowsChanged();
        }
    }

    // A step that reports nothing while it works would keep a task in the UI thread from taking
    // the stop until it ends (a listing of a large tree takes seconds): it runs on a thread of
    // its own while this thread repaints and takes the stop at the progress repaint's pace. The
    // stop reaches the step through the task's stop flag, which it looks at.
    bool runQuietStep(const std::function<bool()>& step) override {
        if (view_ == nullptr || QThread::currentThread() != view_->thread()) {
            return step();
        }
        QuietStep quiet(step);
        while (!quiet.waitFor(std::chrono::milliseconds(kQuietStepLookMs))) {
            repaintFromUiThread();
        }
        return quiet.result();
    }

private:
    // A step on a thread of its own, and whether it has ended.
    class QuietStep {
    public:
        explicit QuietStep(const std::function<bool()>& step)
            : thread_([this, &step] {
                  bool result = false;
                  std::exception_ptr error;
                  try {
                      result = step();
                  } catch (...) {
                      error = std::current_exception();
                  }
                  const std::lock_guard lock(mutex_);
                  result_ = result;
                  error_ = error;
                  ended_ = true;
                  endedChanged_.notify_all();
              }) {}
        ~QuietStep() {
            if (thread_.joinable()) {
                thread_.join();
            }
        }
        QuietStep(const QuietStep&) = delete;
        QuietStep& operator=(const QuietStep&) = delete;

        // Whether the step ended within period.
        bool waitFor(std::chrono::milliseconds period) {
            std::unique_lock lock(mutex_);
            return endedChanged_.wait_for(lock, period, [this] { return ended_; });
        }
        // The step's result once it has ended; its exception is thrown here, in the task's
        // thread, as if the step had run in place.
        bool result() {
            thread_.join();
            if (error_) {
                std::rethrow_exception(error_);
            }
            return result_;
        }

    private:
        std::mutex mutex_;
        std::condition_variable endedChanged_;
        bool ended_ = false;
        bool result_ = false;
        std::exception_ptr error_;
        std::thread thread_; // last: it starts once the rest is in place
    };

    // Asks the UI thread, once per held-back text, to show the newest text a little later.
    void holdBack() {
        if (catchUpPending_.exchange(true)) {
            return;
        }
        CExeListView* view = view_;
        QMetaObject::invokeMethod(
            view,
            [this, view] {
                QTimer::singleShot(kProgressRepaintMs, view, [this, view] {
                    catchUpPending_.store(false);
                    lastShownMs_.store(clock_.elapsed());
                    view->RowsChanged();
                });
            },
            Qt::QueuedConnection);
    }

    void repaintFromUiThread() {
        view_->RowsChanged();
        // Only the view's own pending catch-up runs here, no other event.
        QCoreApplication::sendPostedEvents(view_->model(), QEvent::MetaCall);
        view_->viewport()->repaint();
        if (letInput_) {
            letInput_();
        }
    }

    core::CTaskQueue* queue_ = nullptr;
    CExeListView* view_ = nullptr;
    QElapsedTimer clock_;
    std::atomic<qint64> lastShownMs_{-kProgressRepaintMs};
    std::atomic<bool> catchUpPending_{false};
    std::function<void()> letInput_;
};

} // namespace

struct CMainFrame::State {
    explicit State(MainFrameParts p) : parts(p) {}

    MainFrameParts parts;
    bool created = false;
    bool closing = false; // 終了 or "End": the close is never turned into hiding
    // A close came while a task ran on the worker: it waits for the task to stop, and closes
    // when it has (closeWaitTimer looks).
    bool closeWaitsForStop = false;
    QTimer* closeWaitTimer = nullptr;
    bool stopRequested = false; // 処理を中断 was chosen for the running task
    bool settingsDialogOpen = false;
    QString documentPath; // empty until the document was opened or saved
    LinkAddresses links;
    UrlOpener openUrl = DesktopUrlOpener();
    std::map<int, DialogOpener> dialogs;
    std::optional<core::CommandTable> commandsInstead;

    // The hidden dialog's four work lists, the services and the commands on them.
    core::CTempDialog lists;
    std::unique_ptr<core::CCmnFunc> services;
    // 実行前に確認: how the items are chosen, and whether a run is limited to them now.
    CMainFrame::PreviewChooser previewChooser;
    bool previewLimitActive = false;
    std::unique_ptr<commands::CommandSet> commandSet;
    FirstRowStatus statusView;
    std::unique_ptr<core::ExecutionRunner> runner;
    std::unique_ptr<update::ControlSocket> updaterSocket;

    std::map<int, QAction*> actions;
    std::map<int, QToolBar*> toolBars; // by the 表示 command that shows them
    CPaneSplitter* splitter = nullptr;
    CLogListView* logView = nullptr;
    // Read by the queue's hook, which runs on the worker too; set once before the runner
    // starts and cleared after it stopped.
    std::atomic<CExeListView*> executionView{nullptr};
    std::vector<QLabel*> lockLabels;
    QSystemTrayIcon* tray = nullptr;
    std::function<bool()> trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    QTimer* updaterTimer = nullptr; // timer 4
    QTimer* reloadTimer = nullptr;
    QTimer* lockTimer = nullptr;
};

CMainFrame::CMainFrame(MainFrameParts parts, QWidget* parent)
    : QMainWindow(parent), state_(std::make_unique<State>(parts)) {
    setObjectName(QStringLiteral("mainFrame"));
}

CMainFrame::~CMainFrame() {
    shutDown();
    State& s = *state_;
    s.statusView.detach();
    s.executionView.store(nullptr);
    // The panes go before the runner whose queue and log they show.
    delete takeCentralWidget();
    s.updaterSocket.reset();
    s.runner.reset();
    s.parts.library.Unload();
}

bool CMainFrame::Create() {
    State& s = *state_;
    if (s.created) {
        return true;
    }
    s.links = ConfiguredLinkAddresses(s.parts.options.Path());
    setWindowIcon(ProgramIcon());
    setAcceptDrops(true);
    resize(1100, 640);
    createActions();
    createMenuBar();
    createToolBars();
    createStatusBar();
    createPanes();
    createTray();
    createTimers();
    connectCommands();
    listenForUpdater();
    s.created = true;
    refreshOptionItems();
    // Timers 1 to 3; with DATE_LOG 1 the first daily save fills the list from today's file.
    s.runner->Start();
    updateTitle();
    return true;
}

QAction* CMainFrame::action(int commandId) const {
    const auto found = state_->actions.find(commandId);
    return found == state_->actions.end() ? nullptr : found->second;
}

void CMainFrame::UseTrayAvailability(std::function<bool()> available) {
    state_->trayAvailable = std::move(available);
}

void CMainFrame::UseCommands(core::CommandTable commands) {
    state_->commandsInstead = std::move(commands);
}

void CMainFrame::SetUrlOpener(UrlOpener opener) { state_->openUrl = std::move(opener); }

void CMainFrame::SetDialog(int commandId, DialogOpener open) {
    state_->dialogs[commandId] = std::move(open);
    if (QAction* item = action(commandId)) {
        item->setEnabled(static_cast<bool>(state_->dialogs[commandId]));
    }
}

void CMainFrame::FoldersMoved(const std::vector<int>& newSlotOfOldSlot) {
    if (state_->runner) {
        state_->runner->queue().FoldersMoved(newSlotOfOldSlot);
    }
}

void CMainFrame::CloseProgramMessage() {
    state_->closing = true;
    close();
}

// --- creation -------------------------------------------------------------------------------

void CMainFrame::createActions() {
    for (const CommandItem& item : CommandItems()) {
        QAction* made = MakeCommandAction(item, this);
        state_->actions[item.id] = made;
        // Shortcuts work also while the menu bar or a toolbar is hidden.
        addAction(made);
    }
    auto* nextPane = new QAction(this);
    nextPane->setObjectName(QStringLiteral("actionNextPane"));
    nextPane->setShortcut(Qt::Key_F6);
    auto* previousPane = new QAction(this);
    previousPane->setObjectName(QStringLiteral("actionPreviousPane"));
    previousPane->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6));
    addAction(nextPane);
    addAction(previousPane);
    connect(nextPane, &QAction::triggered, this, [this] { state_->splitter->FocusNextPane(); });
    connect(previousPane, &QAction::triggered, this,
            [this] { state_->splitter->FocusPreviousPane(); });
}

void CMainFrame::connectCommands() {
    State& s = *state_;
    const auto on = [this](int commandId, auto handler) {
        connect(action(commandId), &QAction::triggered, this, handler);
    };
    on(command::kNew, [this] { newDocument(); });
    on(command::kOpen, [this] { openDocumentWithDialog(); });
    on(command::kSave, [this] { saveDocument(); });
    on(command::kSaveAs, [this] { saveDocumentAs(); });
    on(command::kExit, [this] { CloseProgramMessage(); });
    on(command::kSplit, [this] { state_->splitter->BeginKeyboardSplit(); });
    for (const QueueCommand& queue : kQueueCommands) {
        on(queue.commandId, [this, queue] {
            if (const std::u16string nothing = nothingToQueue(queue.queued); !nothing.empty()) {
                statusBar()->showMessage(toQString(nothing));
                return;
            }
            if (state_->parts.options.Get(OptionIndex::Preview) == 1) {
                previewThenQueue(queue.queued);
                return;
            }
            state_->runner->QueueCommandMessage(static_cast<std::int32_t>(queue.queued));
        });
    }
    on(command::kClearQueue, [this] { state_->runner->Clear(); });
    on(command::kStopTask, [this] { stopRunningTask(); });
    on(command::kUndoLastRun, [this] { undoLastRun(); });
    on(command::kExtensionList, [this] { openListFile(u"type.txt"); });
    on(command::kBlacklist, [this] { openListFile(u"del.txt"); });
    for (const OptionToggle& toggle : kOptionToggles) {
        on(toggle.commandId, [this, toggle] { toggleOption(toggle.commandId); });
    }
    for (const int dialog : kDialogCommands) {
        on(dialog, [this, dialog] { openDialog(dialog); });
        action(dialog)->setEnabled(static_cast<bool>(s.dialogs[dialog]));
    }
    on(command::kHelp, [this] {
        if (state_->links.help.isEmpty()) {
            platform::showMessage(NoHelpPageMessage());
            return;
        }
        openAddress(state_->links.help);
    });
    on(command::kAbout, [this] { showAbout(); });
    on(command::kDownload, [this] { downloadUpdater(); });
}

void CMainFrame::createMenuBar() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));
    for (const MenuPopup& popup : MenuBarPopups()) {
        QMenu* menu = bar->addMenu(toQString(popup.title));
        menu->setObjectName(toQString(popup.objectName));
        for (const MenuEntry& entry : popup.entries) {
            if (entry.command != 0) {
                menu->addAction(action(entry.command));
            } else if (entry.submenuCommands.empty()) {
                menu->addSeparator();
            } else {
                QMenu* submenu = menu->addMenu(toQString(entry.submenuTitle));
                submenu->setObjectName(toQString(entry.submenuObjectName));
                for (const int item : entry.submenuCommands) {
                    submenu->addAction(action(item));
                }
            }
        }
    }
}

void CMainFrame::createToolBars() {
    State& s = *state_;
    for (const ToolBarLayout& layout : ToolBars()) {
        auto* bar = new QToolBar(toQString(layout.title), this);
        bar->setObjectName(toQString(layout.objectName));
        bar->setIconSize(QSize(16, 16));
        bar->setMovable(true);
        bar->setFloatable(true);
        bar->setAllowedAreas(Qt::AllToolBarAreas);
        bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        for (const int button : layout.buttons) {
            if (button == 0) {
                bar->addSeparator();
            } else {
                bar->addAction(action(button));
            }
        }
        s.toolBars[layout.id] = bar;
        QAction* shown = action(layout.id);
        shown->setChecked(true);
        connect(shown, &QAction::triggered, bar, &QToolBar::setVisible);
        connect(bar, &QToolBar::visibilityChanged, shown,
                [shown, bar] { shown->setChecked(!bar->isHidden()); });
    }
    // Standard and options toolbar share the first row, the command toolbar has the second.
    addToolBar(Qt::TopToolBarArea, s.toolBars.at(command::kStandardToolBar));
    addToolBar(Qt::TopToolBarArea, s.toolBars.at(command::kOptionsToolBar));
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, s.toolBars.at(command::kCommandToolBar));
}

void CMainFrame::createStatusBar() {
    State& s = *state_;
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("statusBar"));
    // A normal widget: the status bar hides it while a prompt is shown and shows it again
    // when the prompt goes, which is when the window is idle.
    auto* idle = new QLabel(toQString(kIdleText), bar);
    idle->setObjectName(QStringLiteral("idleMessage"));
    bar->addWidget(idle, 1);
    for (const LockIndicator& indicator : kLockIndicators) {
        auto* label = new QLabel(toQString(indicator.text), bar);
        label->setObjectName(toQString(indicator.objectName));
        label->setAlignment(Qt::AlignCenter);
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("SCRL")) + 12);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setEnabled(false);
        bar->addPermanentWidget(label);
        s.lockLabels.push_back(label);
    }
    QAction* shown = action(command::kStatusBar);
    shown->setChecked(true);
    connect(shown, &QAction::triggered, bar, &QStatusBar::setVisible);
}

void CMainFrame::createPanes() {
    State& s = *state_;
    s.splitter = new CPaneSplitter(this);
    s.logView = new CLogListView(s.splitter);
    s.logView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(s.logView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        CLogListView* view = state_->logView;
        const QModelIndex index = view->indexAt(at);
        if (!index.isValid()) {
            return;
        }
        QMenu* menu = resultRowMenu(index.row());
        menu->exec(view->viewport()->mapToGlobal(at));
        menu->deleteLater();
    });

    s.services = std::make_unique<core::CCmnFunc>(s.lists, s.parts.options.cpu());
    // Each task that trashes or moves something keeps a journal, for 元に戻す.
    if (const auto journals = core::JournalFolder()) {
        core::PruneJournals(*journals, std::time(nullptr));
        core::TidyAfterKilledRuns(*journals);
        s.services->setTaskJournals(*journals);
    }
    core::CommandTable commands;
    if (s.commandsInstead) {
        commands = std::move(*s.commandsInstead);
        s.commandsInstead.reset();
    } else {
        s.commandSet = std::make_unique<commands::CommandSet>(
            commands::CommandContext{s.parts.library, *s.services, s.lists});
        commands = s.commandSet->table();
    }

    core::ExecutionRunner::Hooks hooks;
    hooks.option = [&options = s.parts.options](OptionIndex index) { return options.Get(index); };
    hooks.settingsDialogOpen = [this] { return state_->settingsDialogOpen; };
    hooks.rowsChanged = [this] {
        if (CExeListView* view = state_->executionView.load()) {
            view->RowsChanged();
        }
    };
    hooks.titleChanged = [this](std::u16string_view) { updateTitle(); };
    hooks.taskFinished = [this](std::int32_t, const core::TaskRecord&, const core::ResultRow*) {
        State& state = *state_;
        if (state.stopRequested) {
            state.stopRequested = false;
            statusBar()->clearMessage();
        }
        if (state.previewLimitActive && state.runner->queue().Count() == 0) {
            state.services->setPermittedItems(std::nullopt);
            state.previewLimitActive = false;
        }
    };
    s.runner = std::make_unique<core::ExecutionRunner>(
        core::ExecutionRunner::Parts{s.lists, s.parts.image, s.parts.library, std::move(commands),
                                     s.logView->Log(), &s.statusView},
        std::move(hooks));

    auto* executionView = new CExeListView(s.runner->queue(), s.splitter);
    s.executionView.store(executionView);
    s.statusView.attach(s.runner->queue(), *executionView, [this] {
        BusyInputFilter::TakeStopAndCloseOnly(this, action(command::kStopTask));
    });
    // 処理を中断 is there while the list has rows; the view's model tells when they come and go,
    // once per catch-up however many rows a queueing by hand adds.
    QAbstractItemModel* rows = executionView->model();
    connect(rows, &QAbstractItemModel::rowsInserted, this, [this] { refreshStopItem(); });
    connect(rows, &QAbstractItemModel::rowsRemoved, this, [this] { refreshStopItem(); });

    // The panes start at their heights and share what a taller window adds alike.
    s.splitter->setStretchFactor(0, 1);
    s.splitter->setStretchFactor(1, 1);
    s.splitter->setSizes({kResultLogHeight, kExecutionListHeight});
    setCentralWidget(s.splitter);
    refreshFirstRunHint();
    refreshStopItem();
}

void CMainFrame::createTray() {
    State& s = *state_;
    // Without a tray the window is never hidden to it, so it stays reachable.
    if (!s.trayAvailable()) {
        return;
    }
    s.tray = new QSystemTrayIcon(TrayIcon(), this);
    s.tray->setObjectName(QStringLiteral("trayIcon"));
    s.tray->setToolTip(toQString(kTrayToolTip));
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("trayMenu"));
    for (const int item : TrayMenuCommands()) {
        if (item == 0) {
            menu->addSeparator();
        } else {
            menu->addAction(action(item));
        }
    }
    s.tray->setContextMenu(menu);
    connect(s.tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) {
                    restoreFromTray();
                }
            });
    s.tray->show();
}

void CMainFrame::createTimers() {
    State& s = *state_;
    s.updaterTimer = new QTimer(this);
    s.updaterTimer->setObjectName(QStringLiteral("updaterCleanupTimer"));
    connect(s.updaterTimer, &QTimer::timeout, this, [this] { removeUpdater(); });
    startTimerOrLog(*s.updaterTimer, kUpdaterFirstCheckMs);

    s.reloadTimer = new QTimer(this);
    s.reloadTimer->setObjectName(QStringLiteral("reloadTimer"));
    connect(s.reloadTimer, &QTimer::timeout, this, [this] { requestReload(); });

    // The lock keys are followed only where the kernel shows keyboard LEDs.
    refreshLockIndicators();
    if (ReadLockStates(QString::fromUtf16(kKeyboardLedsFolder))) {
        s.lockTimer = new QTimer(this);
        s.lockTimer->setObjectName(QStringLiteral("lockIndicatorTimer"));
        connect(s.lockTimer, &QTimer::timeout, this, [this] { refreshLockIndicators(); });
        s.lockTimer->start(kLockPollMs);
    }
}

void CMainFrame::listenForUpdater() {
    State& s = *state_;
    s.updaterSocket = std::make_unique<update::ControlSocket>(update::ControlSocket::Hooks{
        // Closed from the event loop, after the socket has finished with the request.
        [this] {
            QMetaObject::invokeMethod(
                this, [this] { CloseProgramMessage(); }, Qt::QueuedConnection);
        },
        [this] { requestReload(); },
    });
    if (!s.updaterSocket->Listen()) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, 0, 0);
    }
}

// --- options and document -------------------------------------------------------------------

namespace {

constexpr std::u16string_view kUndoCaption = u"元に戻す";
constexpr std::size_t kUndoLinesShown = 20;

void inform(std::u16string text, platform::MessageIcon icon) {
    platform::showMessage({std::u16string(kUndoCaption), std::move(text), icon});
}

// An undo's step as the window says it.
std::u16string shownUndoStep(const core::UndoStep& step) {
    const std::u16string path = platform::fromNativeName(step.path);
    switch (step.kind) {
    case core::UndoStep::Kind::Restore:
        return u"ごみ箱から戻す：" + path;
    case core::UndoStep::Kind::MoveBack:
        return u"元の場所へ移動：" + path + u" → " + platform::fromNativeName(step.movedBackTo);
    case core::UndoStep::Kind::RemoveFolder:
        return u"作成したフォルダを削除：" + path;
    case core::UndoStep::Kind::PutAttributes:
        return u"属性を戻す：" + path;
    case core::UndoStep::Kind::Lost:
        return u"完全に削除済み（戻せません）：" + path;
    }
    return path;
}

std::u16string undoListText(const std::vector<std::u16string>& lines) {
    std::u16string text;
    for (std::size_t i = 0; i < lines.size() && i < kUndoLinesShown; ++i) {
        text += lines[i] + u"\n";
    }
    if (lines.size() > kUndoLinesShown) {
        text += u"…ほか" +
                platform::decimalText(static_cast<std::int64_t>(lines.size() - kUndoLinesShown)) +
                u"件\n";
    }
    return text;
}

} // namespace

void CMainFrame::UsePreviewChooser(PreviewChooser chooser) {
    state_->previewChooser = std::move(chooser);
}

void CMainFrame::previewThenQueue(core::CommandId command) {
    State& s = *state_;
    const std::u16string_view caption = u"実行前に確認";
    if (s.runner->queue().Count() > 0) {
        platform::showMessage({std::u16string(caption), u"処理の実行中は確認できません。",
                               platform::MessageIcon::Information});
        return;
    }
    std::vector<commands::PreviewItem> items;
    bool stopped = false;
    RunOffTheWindowThread(this, toQString(u"削除または移動する項目を調べています…"), 0,
                          [&](WorkProgress& progress) {
                              items = commands::PreviewRun(
                                  s.parts.library, s.parts.image, command, s.parts.options.cpu(),
                                  [&progress](int found) { progress.done.store(found); },
                                  [&progress] { return progress.stopRequested.load(); });
                              stopped = progress.stopRequested.load();
                          });
    if (stopped) {
        return; // a preview cut short shows no list to run from
    }
    if (items.empty()) {
        platform::showMessage({std::u16string(caption), u"削除または移動する項目はありません。",
                               platform::MessageIcon::Information});
        return;
    }
    std::optional<core::CCmnFunc::ItemSet> ticked;
    if (s.previewChooser) {
        ticked = s.previewChooser(items);
    } else {
        CPreviewDialog dialog(items, this);
        if (dialog.exec() == QDialog::Accepted) {
            ticked = dialog.Ticked();
        }
    }
    if (!ticked || ticked->empty()) {
        return;
    }
    // The limit holds until the queue this run makes has run out (see the task hook).
    s.services->setPermittedItems(std::move(ticked), command);
    s.previewLimitActive = true;
    s.runner->QueueCommandMessage(static_cast<std::int32_t>(command));
}

void CMainFrame::undoLastRun() {
    State& s = *state_;
    if (s.runner->queue().Count() > 0) {
        inform(u"処理の実行中は元に戻せません。", platform::MessageIcon::Information);
        return;
    }
    const auto folder = core::JournalFolder();
    const std::vector<core::JournalRun> runs =
        folder ? core::ReadJournals(*folder) : std::vector<core::JournalRun>();
    const auto run = std::find_if(runs.begin(), runs.end(),
                                  [](const core::JournalRun& r) { return r.canUndo(); });
    if (run == runs.end()) {
        inform(u"元に戻せる処理はありません。", platform::MessageIcon::Information);
        return;
    }
    undoJournalledRun(*run);
}

void CMainFrame::undoJournalledRun(const core::JournalRun& run) {
    State& s = *state_;
    std::vector<std::u16string> comeBack;
    std::vector<std::u16string> lost;
    core::UndoRun(run, true, [&](const core::UndoStep& step) {
        (step.kind == core::UndoStep::Kind::Lost ? lost : comeBack).push_back(shownUndoStep(step));
    });
    std::u16string question =
        u"次の項目を元に戻します。よろしいですか？\n\n" + undoListText(comeBack);
    if (!lost.empty()) {
        question += u"\n完全に削除した" +
                    platform::decimalText(static_cast<std::int64_t>(lost.size())) +
                    u"件は元に戻せません。\n" + undoListText(lost);
    }
    if (platform::showMessage({std::u16string(kUndoCaption), question,
                               platform::MessageIcon::Question, platform::MessageButtons::YesNo,
                               platform::MessageAnswer::No}) != platform::MessageAnswer::Yes) {
        return;
    }
    const int undoable = static_cast<int>(std::count_if(
        run.actions.begin(), run.actions.end(), [](const auto& a) { return a.undoable(); }));
    core::UndoReport report;
    RunOffTheWindowThread(
        this, toQString(u"元に戻しています…"), undoable, [&](WorkProgress& progress) {
            report = core::UndoRun(
                run, false, [&progress](const core::UndoStep&) { ++progress.done; },
                [&progress] { return progress.stopRequested.load(); });
        });
    const std::u16string path = run.tasks.empty()
                                    ? std::u16string()
                                    : platform::fromNativeName(run.tasks.front().folder + "/");
    std::u16string status = platform::decimalText(report.putBack) + u"件を元に戻しました";
    if (!report.leftAlone.empty()) {
        status += u"（" +
                  platform::decimalText(static_cast<std::int64_t>(report.leftAlone.size())) +
                  u"件は元に戻せませんでした）";
    }
    if (report.stopped) {
        status += core::kStoppedMark;
    }
    s.logView->Log().InsertTop(
        {core::DateTimeText(core::CurrentLocalTime()), std::u16string(kUndoCaption),
         u"フォルダ：" + std::u16string(platform::nameOf(platform::withoutTrailingSeparator(path))),
         status, path});
    if (report.complete() || (report.stopped && report.leftAlone.empty() &&
                              report.journalError == 0 && report.damaged.empty())) {
        return;
    }
    std::vector<std::u16string> left;
    for (const auto& item : report.leftAlone) {
        left.push_back(platform::fromNativeName(item.path) + u"（" +
                       platform::fromUtf8(item.reason) + u"）");
    }
    std::u16string text = u"次の項目は元の場所に戻せませんでした。\n\n" + undoListText(left);
    if (report.journalError != 0) {
        text += u"\n記録を書き込めないため中止しました（" +
                platform::fromUtf8(platform::errorText(report.journalError)) + u"）。";
    }
    if (!report.damaged.empty()) {
        text += u"\n記録の" +
                platform::decimalText(static_cast<std::int64_t>(report.damaged.size())) +
                u"行が読めないため飛ばしました。";
    }
    inform(text, platform::MessageIcon::Warning);
}

namespace {

// The journal of the task a result row reports: the newest of its command and folder that
// started before the row was written.
std::optional<core::JournalRun> journalOfRow(const core::ResultRow& row) {
    std::tm parts{};
    if (std::sscanf(platform::toDisplayUtf8(row.date).c_str(), "%d/%d/%d %d:%d:%d", &parts.tm_year,
                    &parts.tm_mon, &parts.tm_mday, &parts.tm_hour, &parts.tm_min,
                    &parts.tm_sec) != 6) {
        return std::nullopt;
    }
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    parts.tm_isdst = -1;
    const std::time_t written = std::mktime(&parts);
    const auto command = core::CommandOfName(row.name);
    const auto folder = core::JournalFolder();
    const auto path = platform::toNativeName(row.path);
    if (!command || !folder || !path) {
        return std::nullopt;
    }
    const std::u16string_view text = core::CommandCode(static_cast<std::int32_t>(*command));
    const std::string code(text.begin(), text.end());
    for (core::JournalRun& run : core::ReadJournals(*folder)) {
        if (run.started <= written && run.commands == code && !run.tasks.empty() &&
            (*path == run.tasks.front().folder + "/" ||
             path->starts_with(run.tasks.front().folder + "/"))) {
            return std::move(run);
        }
    }
    return std::nullopt;
}

} // namespace

QMenu* CMainFrame::resultRowMenu(int row) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("resultRowMenu"));
    QAction* undo = menu->addAction(toQString(u"元に戻す(&U)"));
    undo->setObjectName(QStringLiteral("actionUndoRow"));
    core::ResultLog& log = state_->logView->Log();
    const auto run = row >= 0 && row < log.Count() ? journalOfRow(log.Row(row)) : std::nullopt;
    undo->setEnabled(run && run->canUndo() && state_->runner->queue().Count() == 0);
    if (run) {
        connect(undo, &QAction::triggered, this, [this, run = *run] { undoJournalledRun(run); });
    }
    return menu;
}

void CMainFrame::toggleOption(int commandId) {
    State& s = *state_;
    for (const OptionToggle& toggle : kOptionToggles) {
        if (toggle.commandId != commandId) {
            continue;
        }
        if (!s.parts.options.Toggle(toggle.option)) {
            DUSTRA_EVENT_LOG(platform::kStepFailed, commandId, 0);
        }
        if (toggle.option == OptionIndex::DateLog) {
            s.runner->RefreshDailyLog();
        }
    }
    refreshOptionItems();
    updateTitle();
}

// The check marks follow WRITE_LOG, DATE_LOG and COLOR, the result log's colours COLOR, and
// the document commands DATE_LOG.
void CMainFrame::refreshOptionItems() {
    State& s = *state_;
    for (const OptionToggle& toggle : kOptionToggles) {
        action(toggle.commandId)->setChecked(s.parts.options.Get(toggle.option) == 1);
    }
    const bool dailyLog = s.parts.options.dateLog() == 1;
    for (const int document : kDocumentCommands) {
        action(document)->setEnabled(!dailyLog);
    }
    s.logView->setColoured(s.parts.options.color() == 1);
}

void CMainFrame::updateTitle() {
    State& s = *state_;
    const std::u16string& dailyTitle = s.runner->DailyLogTitle();
    if (!dailyTitle.empty()) {
        setWindowTitle(toQString(dailyTitle));
        return;
    }
    const QString document =
        s.documentPath.isEmpty() ? toQString(kUntitled) : QFileInfo(s.documentPath).fileName();
    setWindowTitle(document + QStringLiteral(" - ") + toQString(kApplicationTitle));
}

bool CMainFrame::OpenDocument(const QString& path) {
    State& s = *state_;
    if (!s.created || s.parts.options.dateLog() == 1) {
        return false;
    }
    const std::int32_t failure = s.logView->Log().Load(toU16View(path));
    if (failure != 0) {
        s.parts.library.vErrorFunc(failure);
        return false;
    }
    s.documentPath = path;
    updateTitle();
    return true;
}

void CMainFrame::newDocument() { state_->logView->Log().Clear(); }

void CMainFrame::openDocumentWithDialog() {
    QFileDialog dialog(this, toQString(kOpenCaption), QString(), toQString(kDocumentFilter));
    dialog.setObjectName(QStringLiteral("documentDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    OpenDocument(dialog.selectedFiles().first());
}

void CMainFrame::saveDocument() {
    State& s = *state_;
    if (s.documentPath.isEmpty()) {
        saveDocumentAs();
        return;
    }
    // A failed save is written to the event log by the log itself.
    s.logView->Log().Save(toU16View(s.documentPath));
}

void CMainFrame::saveDocumentAs() {
    State& s = *state_;
    QFileDialog dialog(this, toQString(kSaveAsCaption), QString(), toQString(kDocumentFilter));
    dialog.setObjectName(QStringLiteral("documentDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(toQString(core::kLogFileExtension).mid(1));
    dialog.selectFile(s.documentPath.isEmpty() ? toQString(kUntitled) : s.documentPath);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    const QString path = dialog.selectedFiles().first();
    if (!s.logView->Log().Save(toU16View(path))) {
        return;
    }
    s.documentPath = path;
    updateTitle();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    if (state_->parts.options.dateLog() != 1 && droppedLogFile(event->mimeData())) {
        event->acceptProposedAction();
    }
}

void CMainFrame::dropEvent(QDropEvent* event) {
    const std::optional<QString> path = droppedLogFile(event->mimeData());
    if (!path) {
        return;
    }
    event->acceptProposedAction();
    OpenDocument(*path);
    activateWindow();
}

// --- other commands -------------------------------------------------------------------------

// The user's list file in the data folder, created empty when missing, in the desktop's
// program for it.
void CMainFrame::openListFile(std::u16string_view name) {
    const std::optional<std::u16string> path =
        platform::DataPath(name, static_cast<int>(platform::DataPathMode::DataFile));
    if (!path) {
        DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, name);
        return;
    }
    QFile file(toQString(*path));
    // Append creates a missing file and leaves an existing one as it is.
    if (!file.exists() && !file.open(QIODevice::Append)) {
        DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, name, errno);
        return;
    }
    file.close();
    if (!state_->openUrl(QUrl::fromLocalFile(file.fileName()))) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, 0, 0, name);
    }
}

void CMainFrame::openAddress(const QString& address) {
    if (!state_->openUrl(QUrl(address))) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, 0, 0);
    }
}

void CMainFrame::showAbout() {
    CAboutDialog dialog(state_->links.home, state_->openUrl, this);
    dialog.exec();
}

void CMainFrame::openDialog(int commandId) {
    State& s = *state_;
    const DialogOpener open = s.dialogs[commandId];
    if (!open) {
        return;
    }
    const bool functionSettings = commandId == command::kFunctionSettings;
    if (functionSettings) {
        s.settingsDialogOpen = true;
    }
    open(this);
    if (functionSettings) {
        s.settingsDialogOpen = false;
        refreshFirstRunHint();
    }
    if (commandId == command::kOptions) {
        s.services->setCpuOption(s.parts.options.cpu());
        s.runner->OptionsChanged();
        refreshOptionItems();
    }
}

void CMainFrame::downloadUpdater() {
    state_->parts.common.DownloadUpdater();
    startTimerOrLog(*state_->updaterTimer, kUpdaterFirstCheckMs);
}

// Timer 4: the updater's file is removed once the updater has ended; until then it is tried
// again every ten seconds.
void CMainFrame::removeUpdater() {
    if (state_->parts.common.RemoveUpdater()) {
        state_->updaterTimer->stop();
        return;
    }
    startTimerOrLog(*state_->updaterTimer, kUpdaterRetryMs);
}

// The updater's "Reload": never while a task runs on the worker, which uses the library; the
// request waits for it on a timer.
void CMainFrame::requestReload() {
    State& s = *state_;
    if (s.runner->dispatcher().state() == core::CDispatcher::State::WorkerRunning) {
        if (!s.reloadTimer->isActive()) {
            startTimerOrLog(*s.reloadTimer, kReloadPollMs);
        }
        return;
    }
    s.reloadTimer->stop();
    reloadLibraries();
}

void CMainFrame::reloadLibraries() {
    core::CVimoLibrary& library = state_->parts.library;
    platform::ReleaseEventLog();
    library.Unload();
    platform::BindEventLog();
    if (!library.Load() && !state_->parts.common.RecoverLibrary(library)) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, 0, 0);
    }
}

void CMainFrame::restoreFromTray() {
    showNormal();
    raise();
    activateWindow();
}

void CMainFrame::refreshLockIndicators() {
    const std::optional<LockStates> states =
        ReadLockStates(QString::fromUtf16(kKeyboardLedsFolder));
    for (std::size_t i = 0; i < std::size(kLockIndicators); ++i) {
        state_->lockLabels[i]->setEnabled(states && (*states).*kLockIndicators[i].state);
    }
}

// --- closing --------------------------------------------------------------------------------

bool CMainFrame::hidesToTray() const {
    const State& s = *state_;
    return !s.closing && s.parts.options.cancel() == 1 && s.tray != nullptr &&
           s.tray->isVisible() && s.trayAvailable();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (hidesToTray()) {
        event->ignore();
        hide();
        return;
    }
    if (waitsForTaskToStop()) {
        event->ignore();
        return;
    }
    shutDown();
    event->accept();
    // Qt ends the program when its last visible window closes; a window closed from the tray
    // menu is hidden already, so the program has to be ended here, or it would go on running
    // with nothing left to reach it by. Ended from the event loop, once this close is done.
    if (isHidden() && QGuiApplication::quitOnLastWindowClosed() && !otherWindowShown(this)) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    }
}

bool CMainFrame::waitsForTaskToStop() {
    State& s = *state_;
    if (!s.runner || !s.runner->IsTaskRunning()) {
        return false;
    }
    // Nothing more starts; the task is asked to stop, and the window stays responsive and
    // tells so until it has.
    s.runner->StopTimers();
    s.runner->StopRunningTask();
    s.closeWaitsForStop = true;
    statusBar()->showMessage(toQString(core::phase::kStopping));
    if (s.closeWaitTimer == nullptr) {
        s.closeWaitTimer = new QTimer(this);
        connect(s.closeWaitTimer, &QTimer::timeout, this, [this] {
            if (!state_->runner->IsTaskRunning()) {
                state_->closeWaitTimer->stop();
                close();
            }
        });
    }
    s.closeWaitTimer->start(kCloseWaitPollMs);
    return true;
}

void CMainFrame::stopRunningTask() {
    State& s = *state_;
    if (!s.runner->StopRunningTask()) {
        return;
    }
    s.stopRequested = true;
    statusBar()->showMessage(toQString(core::phase::kStopping));
}

void CMainFrame::refreshStopItem() {
    State& s = *state_;
    if (QAction* stop = action(command::kStopTask); stop != nullptr && s.runner) {
        stop->setEnabled(s.runner->queue().Count() > 0);
    }
}

void CMainFrame::refreshFirstRunHint() {
    State& s = *state_;
    const bool noFolder = s.parts.image.entriesInUse().empty();
    s.logView->setEmptyHint(noFolder ? toQString(kFirstRunHint) : QString());
}

std::u16string CMainFrame::nothingToQueue(core::CommandId command) const {
    const State& s = *state_;
    if (s.parts.image.entriesInUse().empty()) {
        return u"処理するフォルダが登録されていません。機能設定（Ctrl+U）で登録してください。";
    }
    const auto folders = s.parts.image.entriesInUse();
    if (std::any_of(folders.begin(), folders.end(), [command](const settings::FolderEntry& entry) {
            return entry.executes(command);
        })) {
        return {};
    }
    const std::u16string_view code = core::CommandCode(static_cast<std::int32_t>(command));
    return std::u16string(code) +
           u"を実行するフォルダがありません。機能設定（Ctrl+U）でフォルダの" +
           std::u16string(code) + u"を有効にしてください。";
}

void CMainFrame::shutDown() {
    State& s = *state_;
    for (QTimer* timer : {s.updaterTimer, s.reloadTimer, s.lockTimer}) {
        if (timer != nullptr) {
            timer->stop();
        }
    }
    if (s.runner) {
        s.runner->AbortUiThreadTask();
        const QtMessageBox::UiWaitsForWorkers waiting;
        s.runner->Shutdown();
    }
}

QMenu* CMainFrame::createPopupMenu() {
    auto* menu = new QMenu(this);
    for (const int item : {command::kStandardToolBar, command::kCommandToolBar,
                           command::kOptionsToolBar, command::kStatusBar}) {
        if (QAction* shown = action(item)) {
            menu->addAction(shown);
        }
    }
    return menu;
}

} // namespace ui
