// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MainFrame.h"

#include "core/ExecutionRunner.h"
#include "core/ResultRow.h"
#include "core/TaskProgress.h"
#include "core/VimoLibrary.h"
#include "platform/QtText.h"
#include "settings/Options.h"
#include "settings/SettingsData.h"
#include "ui/BusyInputFilter.h"
#include "ui/CloseWhileStopping.h"
#include "ui/DialogItems.h"
#include "ui/ExeListView.h"
#include "ui/FirstRowStatus.h"
#include "ui/LinkCommands.h"
#include "ui/LogDocument.h"
#include "ui/LogListView.h"
#include "ui/MainMenus.h"
#include "ui/OptionItems.h"
#include "ui/PaneSplitter.h"
#include "ui/QtMessageBox.h"
#include "ui/StatusLine.h"
#include "ui/TaskServices.h"
#include "ui/TrayIcon.h"
#include "ui/UndoFlow.h"
#include "ui/UpdateFlow.h"
#include "ui/WindowMenus.h"
#include "ui/dialogs/WindowGeometry.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QShowEvent>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <algorithm>
#include <atomic>

namespace ui {
namespace {

using platform::toQString;

constexpr std::u16string_view kApplicationTitle = u"Dustra";
constexpr int kResultLogHeight = 200;
constexpr int kExecutionListHeight = 170;
constexpr std::u16string_view kFirstRunHint =
    u"機能設定（Ctrl+U）で処理するフォルダを登録してください";

// Ties a menu command to the command it queues. connectCommands gives the whole table one handler,
// so a new queueing command needs a row here and an item in CommandItems, where its action comes
// from.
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

// Whether a window other than frame is on the screen and would keep the program running.
bool otherWindowShown(const QWidget* frame) {
    // The conditions follow Qt's own idea of a window that keeps the program alive: visible,
    // without a parent and with WA_QuitOnClose. closeEvent ends the program by hand only when no
    // such window is left.
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [frame](const QWidget* window) {
        return window != frame && window->isVisible() && window->parentWidget() == nullptr &&
               window->testAttribute(Qt::WA_QuitOnClose);
    });
}

} // namespace

struct CMainFrame::State {
    explicit State(MainFrameParts p) : parts(p) {}

    MainFrameParts parts;
    bool created = false;
    bool closing = false;       // 終了 or "End": the close is never turned into hiding
    bool stopRequested = false; // 処理を中断 was chosen for the running task
    // Set before Create.
    std::optional<core::CommandTable> commandsInstead;
    std::function<bool()> trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    // Set at any time.
    PreviewChooser previewChooser;
    LinkCommands links;
    DialogItems dialogs;

    std::unique_ptr<TaskServices> tasks;
    FirstRowStatus statusView;
    std::unique_ptr<core::ExecutionRunner> runner;

    std::unique_ptr<WindowMenus> menus;
    std::unique_ptr<StatusLine> statusLine;
    std::unique_ptr<Tray> tray;
    std::unique_ptr<UpdateFlow> updates;
    std::unique_ptr<LogDocument> document;
    std::unique_ptr<OptionItems> optionItems;
    std::unique_ptr<QueueByHand> queueByHand;
    std::unique_ptr<UndoFlow> undo;
    std::unique_ptr<CloseWhileStopping> closeWhileStopping;

    PaneSplitter* splitter = nullptr;
    CLogListView* logView = nullptr;
    // Read by the queue's hook, which runs on the worker too; set once before the runner
    // starts and cleared after it stopped.
    std::atomic<CExeListView*> executionView{nullptr};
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
    s.updates.reset();
    s.closeWhileStopping.reset();
    s.runner.reset();
    // The runner is gone, so no worker task keeps the library any longer.
    static_cast<void>(s.parts.library.Unload());
}

bool CMainFrame::Create() {
    State& s = *state_;
    if (s.created) {
        return true;
    }
    s.links.ReadAddresses(s.parts.options.Path());
    setWindowIcon(ProgramIcon());
    setAcceptDrops(true);
    resize(1100, 640);
    s.menus = std::make_unique<WindowMenus>(*this);
    createPaneKeys();
    s.menus->BuildMenuBar();
    s.menus->BuildToolBars();
    s.statusLine = std::make_unique<StatusLine>(*this, *action(command::kStatusBar));
    createPanes();
    s.tray = std::make_unique<Tray>(*this, s.trayAvailable,
                                    [this](int commandId) { return action(commandId); });
    s.updates = std::make_unique<UpdateFlow>(*this, s.parts.common, s.parts.library,
                                             UpdateFlow::Hooks{
                                                 [this] {
                                                     return state_->runner->dispatcher().state() ==
                                                            core::Dispatcher::State::WorkerRunning;
                                                 },
                                                 [this] { CloseProgramMessage(); },
                                             });
    createFlows();
    connectCommands();
    s.created = true;
    s.optionItems->Refresh();
    // Timers 1 to 3; with DATE_LOG 1 the first daily save fills the list from today's file.
    s.runner->Start();
    updateTitle();
    return true;
}

QAction* CMainFrame::action(int commandId) const {
    return state_->menus ? state_->menus->action(commandId) : nullptr;
}

// createTray asks this to decide whether there is an icon at all, so a replacement has to be set
// before Create; hidesToTray asks it again at a close.
void CMainFrame::UseTrayAvailability(std::function<bool()> available) {
    state_->trayAvailable = std::move(available);
}

// Has an effect only before Create, because createPanes hands the command table over to the
// runner.
void CMainFrame::UseCommands(core::CommandTable commands) {
    state_->commandsInstead = std::move(commands);
}

void CMainFrame::SetUrlOpener(UrlOpener opener) { state_->links.SetUrlOpener(std::move(opener)); }

void CMainFrame::SetDialog(int commandId, DialogOpener open) {
    state_->dialogs.Set(commandId, std::move(open));
}

void CMainFrame::FoldersMoved(const std::vector<int>& newSlotOfOldSlot) {
    if (state_->runner) {
        state_->runner->queue().FoldersMoved(newSlotOfOldSlot);
    }
}

// closing is set before close(), because hidesToTray reads it during the close event. Without it
// the request could end in a hidden window instead of a closed one.
void CMainFrame::CloseProgramMessage() {
    state_->closing = true;
    close();
}

void CMainFrame::UsePreviewChooser(PreviewChooser chooser) {
    state_->previewChooser = std::move(chooser);
}

QMenu* CMainFrame::resultRowMenu(int row) { return state_->undo->RowMenu(row); }

QMenu* CMainFrame::createPopupMenu() {
    return state_->menus ? state_->menus->ToolBarAreaMenu() : new QMenu(this);
}

bool CMainFrame::OpenDocument(const QString& path) {
    return state_->created && state_->document->Open(path);
}

// --- creation -------------------------------------------------------------------------------

void CMainFrame::createPaneKeys() {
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

void CMainFrame::createRunner() {
    State& s = *state_;
    s.tasks = std::make_unique<TaskServices>(s.parts.library, s.parts.options.cpu());
    core::CommandTable commands = s.tasks->Commands(std::move(s.commandsInstead));
    s.commandsInstead.reset();

    core::ExecutionRunner::Hooks hooks;
    hooks.option = [&options = s.parts.options](settings::OptionIndex index) {
        return options.Get(index);
    };
    hooks.settingsDialogOpen = [this] { return state_->dialogs.FunctionSettingsOpen(); };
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
        state.queueByHand->TaskFinished();
    };
    s.runner = std::make_unique<core::ExecutionRunner>(
        core::ExecutionRunner::Parts{s.tasks->lists(), s.parts.image, s.parts.library,
                                     std::move(commands), s.logView->Log(), &s.statusView},
        std::move(hooks));
}

void CMainFrame::createPanes() {
    State& s = *state_;
    s.splitter = new PaneSplitter(this);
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
    createRunner();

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

void CMainFrame::createFlows() {
    State& s = *state_;
    core::ResultLog& log = s.logView->Log();
    s.document = std::make_unique<LogDocument>(*this, log, s.parts.options, s.parts.library,
                                               [this] { updateTitle(); });
    s.optionItems = std::make_unique<OptionItems>(
        s.parts.options, *s.menus, *s.logView, [this] { state_->runner->RefreshDailyLog(); },
        [this] { updateTitle(); });
    s.queueByHand = std::make_unique<QueueByHand>(
        QueueByHand::Parts{*this, s.parts.options, s.parts.library, s.parts.image,
                           s.tasks->services(), *s.runner},
        s.previewChooser);
    s.undo = std::make_unique<UndoFlow>(*this, log,
                                        [this] { return state_->runner->queue().Count() > 0; });
    s.closeWhileStopping = std::make_unique<CloseWhileStopping>(*this, *s.runner);
    s.dialogs.Attach(*s.menus, *this,
                     DialogItems::After{
                         [this] { refreshFirstRunHint(); },
                         [this] {
                             State& state = *state_;
                             state.tasks->services().setCpuOption(state.parts.options.cpu());
                             state.runner->OptionsChanged();
                             state.optionItems->Refresh();
                         },
                     });
}

void CMainFrame::connectCommands() {
    State& s = *state_;
    const auto on = [this](int commandId, auto handler) {
        connect(action(commandId), &QAction::triggered, this, handler);
    };
    on(command::kNew, [&s] { s.document->New(); });
    on(command::kOpen, [&s] { s.document->OpenWithDialog(); });
    on(command::kSave, [&s] { s.document->Save(); });
    on(command::kSaveAs, [&s] { s.document->SaveAs(); });
    on(command::kExit, [this] { CloseProgramMessage(); });
    on(command::kSplit, [&s] { s.splitter->BeginKeyboardSplit(); });
    for (const QueueCommand& queue : kQueueCommands) {
        on(queue.commandId, [&s, queue] { s.queueByHand->Queue(queue.queued); });
    }
    on(command::kClearQueue, [&s] { s.runner->Clear(); });
    on(command::kStopTask, [this] { stopRunningTask(); });
    on(command::kUndoLastRun, [&s] { s.undo->UndoLastRun(); });
    on(command::kExtensionList, [&s] { s.links.OpenListFile(u"type.txt"); });
    on(command::kBlacklist, [&s] { s.links.OpenListFile(u"del.txt"); });
    on(command::kHelp, [&s] { s.links.OpenHelp(); });
    on(command::kAbout, [this] { state_->links.ShowAbout(*this); });
    on(command::kDownload, [&s] { s.updates->DownloadUpdater(); });
}

// --- state shown ----------------------------------------------------------------------------

void CMainFrame::updateTitle() {
    State& s = *state_;
    const std::u16string& dailyTitle = s.runner->DailyLogTitle();
    if (!dailyTitle.empty()) {
        setWindowTitle(toQString(dailyTitle));
        return;
    }
    setWindowTitle(s.document->Name() + QStringLiteral(" - ") + toQString(kApplicationTitle));
}

void CMainFrame::stopRunningTask() {
    State& s = *state_;
    // When the runner had nothing to stop, no message is shown, since no end of a task would come
    // to clear it.
    if (!s.runner->StopRunningTask()) {
        return;
    }
    s.stopRequested = true;
    statusBar()->showMessage(toQString(core::phase::kStopping));
}

void CMainFrame::refreshStopItem() {
    State& s = *state_;
    if (QAction* stop = action(command::kStopTask); stop != nullptr && s.runner) {
        // The number of rows decides, not whether a task is running, so rows still waiting keep
        // the item enabled too.
        stop->setEnabled(s.runner->queue().Count() > 0);
    }
}

void CMainFrame::refreshFirstRunHint() {
    State& s = *state_;
    const bool noFolder = s.parts.image.entriesInUse().empty();
    // An empty text switches the hint off. While the log has rows the view does not draw it, so
    // the rows need no check here.
    s.logView->setEmptyHint(noFolder ? toQString(kFirstRunHint) : QString());
}

// --- dropping and closing -------------------------------------------------------------------

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    if (state_->document && state_->document->AcceptsDrop(event->mimeData())) {
        event->acceptProposedAction();
    }
}

void CMainFrame::dropEvent(QDropEvent* event) {
    const std::optional<QString> path = LogDocument::DroppedLogFile(event->mimeData());
    if (!path) {
        return;
    }
    event->acceptProposedAction();
    OpenDocument(*path);
    activateWindow();
}

bool CMainFrame::hidesToTray() const {
    const State& s = *state_;
    return !s.closing && s.parts.options.cancel() == 1 && s.tray && s.tray->CanHideWindow();
}

void CMainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) {
        dialogs::FitWindowToScreen(*this);
    }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (hidesToTray()) {
        event->ignore();
        hide();
        return;
    }
    if (state_->closeWhileStopping && state_->closeWhileStopping->Waits()) {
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

void CMainFrame::shutDown() {
    State& s = *state_;
    if (s.updates) {
        s.updates->Stop();
    }
    if (s.statusLine) {
        s.statusLine->Stop();
    }
    if (s.runner) {
        s.runner->AbortUiThreadTask();
        const QtMessageBox::UiWaitsForWorkers waiting;
        s.runner->Shutdown();
    }
}

} // namespace ui
