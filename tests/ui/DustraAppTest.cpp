// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up of the window program: its checks in their order and how each failure ends the
// program, the upgrade question answered No, the document given on the command line, the
// program without a desktop, and the window program's message box.
#include "ui/DustraApp.h"

#include "RecordingMessageBox.h"
#include "ScopedEnvironment.h"
#include "TempTree.h"
#include "core/ResultLog.h"
#include "core/VimoLibrary.h"
#include "platform/EventLog.h"
#include "platform/SharedLibrary.h"
#include "settings/Options.h"
#include "settings/SettingsData.h"
#include "ui/LogListView.h"
#include "ui/MainFrame.h"
#include "ui/QtMessageBox.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QLocalSocket>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;
using platform::MessageRequest;
using testing_support::RecordingMessageBox;
using testing_support::ScopedEnvironment;
using testing_support::TempTree;

constexpr std::size_t kOldSettingsFileSize = 2468964;

// Every test keeps its data files in a folder of its own.
class DustraAppTest : public testing::Test {
protected:
    TempTree tree;
    ScopedEnvironment dataDir{"DUSTRA_DATA_DIR", tree.native("data")};
    RecordingMessageBox box;
    settings::Options options;
};

// ---- The order of the checks ------------------------------------------------------------

// Steps that note their names in the order they run; the steps named in failing fail.
struct StepRecorder {
    std::set<std::string> failing;
    std::vector<std::string> order;
    std::vector<std::u16string> eventLog;

    bool run(const std::string& step) {
        order.push_back(step);
        return !failing.contains(step);
    }

    ui::StartupSteps steps() {
        ui::StartupSteps s;
        s.readOptions = [this] { run("options"); };
        s.bindEventLog = [this] { run("event log"); };
        s.loadLibrary = [this] { return run("library"); };
        s.recoverLibrary = [this] { return run("recovery"); };
        s.checkLibraryVersion = [this] { run("version"); };
        s.loadSettings = [this]() -> std::unique_ptr<settings::SettingsData> {
            return run("settings") ? settings::NewSettingsImage() : nullptr;
        };
        s.createWindow = [this](ui::CMainFrame& frame) { return run("window") && frame.Create(); };
        s.writeEventLog = [this](std::u16string_view message, std::int32_t,
                                 const std::source_location&) { eventLog.emplace_back(message); };
        return s;
    }
};

TEST_F(DustraAppTest, RunsTheChecksInOrderAndEndsAtTheFirstThatFails) {
    using Steps = std::vector<std::string>;
    const Steps allChecks{"options", "event log", "library", "version", "settings", "window"};
    struct Case {
        std::set<std::string> failing;
        Steps order;
        std::optional<int> status; // nothing: the window is shown
    };
    const Case cases[] = {
        {{}, allChecks, std::nullopt},
        // The download recovers the library.
        {{"library"},
         {"options", "event log", "library", "recovery", "version", "settings", "window"},
         std::nullopt},
        {{"library", "recovery"},
         {"options", "event log", "library", "recovery"},
         ui::kStartupFailedExitStatus},
        {{"settings"},
         {"options", "event log", "library", "version", "settings"},
         ui::kStartupFailedExitStatus},
        {{"window"}, allChecks, ui::kStartupFailedExitStatus},
    };
    for (const Case& c : cases) {
        StepRecorder recorder;
        recorder.failing = c.failing;
        SCOPED_TRACE(testing::PrintToString(c.failing));
        core::CVimoLibrary library;
        ui::CDustraApp app(options, library, recorder.steps());

        EXPECT_EQ(app.Start({QStringLiteral("dustra")}), c.status);
        EXPECT_EQ(recorder.order, c.order);
        if (c.status) {
            EXPECT_EQ(recorder.eventLog, std::vector<std::u16string>{u"エラー戻り値"});
            EXPECT_EQ(app.MainWindow(), nullptr);
        } else {
            EXPECT_TRUE(recorder.eventLog.empty());
            ASSERT_NE(app.MainWindow(), nullptr);
            EXPECT_TRUE(app.MainWindow()->isVisible());
            EXPECT_NE(app.Settings(), nullptr);
        }
    }
}

// The program's own checks with the library missing and its download declined: the binder's
// message, the offer, and the program ends before the settings file is touched.
TEST_F(DustraAppTest, WithoutTheLibraryTheRealChecksEndBeforeTheSettings) {
    box.answer = MessageAnswer::No;
    core::CVimoLibrary library("libNoSuchVimoModule.so");
    ui::CDustraApp app(options, library);

    EXPECT_EQ(app.Start({QStringLiteral("dustra")}), ui::kStartupFailedExitStatus);
    ASSERT_EQ(box.shown.size(), 2u);
    EXPECT_EQ(box.shown[0].text, core::CVimoLibrary::kLoadFailedText);
    EXPECT_EQ(box.shown[1].text,
              u"インターネットに接続して最新のライブラリをダウンロードしますか？");
    EXPECT_EQ(box.shown[1].buttons, MessageButtons::YesNo);
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_FALSE(tree.exists("data/Dustra_INF V2.dat"));
    EXPECT_EQ(app.MainWindow(), nullptr);
}

// ---- The settings image ---------------------------------------------------------------

// Only the old data file is there; answering No to the upgrade starts with no folders, the old
// file as it was, and every other check passing silently.
TEST_F(DustraAppTest, AnUpgradeAnsweredNoStartsWithEmptySettings) {
    std::string old(kOldSettingsFileSize, '\x07');
    old.replace(0, 4, std::string("\x03\x00\x00\x00", 4));
    tree.file("data/Dustra_INF.dat", old);
    box.answer = MessageAnswer::No;
    core::CVimoLibrary library; // the built library beside the test program
    ui::CDustraApp app(options, library);

    EXPECT_EQ(app.Start({QStringLiteral("dustra")}), std::nullopt);
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].caption, u"アップグレード確認");
    EXPECT_EQ(box.shown[0].icon, MessageIcon::Question);
    EXPECT_EQ(box.shown[0].buttons, MessageButtons::YesNo);
    ASSERT_NE(app.Settings(), nullptr);
    EXPECT_EQ(app.Settings()->entryCount, 0u);
    EXPECT_TRUE(library.IsLoaded());
    EXPECT_EQ(tree.read("data/Dustra_INF.dat"), old);
    ASSERT_NE(app.MainWindow(), nullptr);
    EXPECT_TRUE(app.MainWindow()->isVisible());
    // The program's window has its settings dialogs: 機能設定, オプション, the four keyword items.
    for (const int command : {32823, 32848, 32862, 32863, 32864, 32866}) {
        ASSERT_NE(app.MainWindow()->action(command), nullptr) << command;
        EXPECT_TRUE(app.MainWindow()->action(command)->isEnabled()) << command;
    }
}

// ---- The command line -------------------------------------------------------------------

// A file argument is loaded into the result log before the window shows; without one the log
// starts empty.
TEST_F(DustraAppTest, AFileArgumentIsOpenedAsTheDocumentBeforeTheWindowShows) {
    const core::ResultRow row{u"2026/05/17 10:15:30", u"重複ファイル削除", u"フォルダ：a",
                              u"3件のファイルを削除しました", u"/data/a/"};
    core::ResultLog saved;
    saved.InsertTop(row);
    tree.folder("logs");
    ASSERT_TRUE(saved.Save(tree.path("logs/20260517.dtl")));
    const QString logFile = QString::fromStdU16String(tree.path("logs/20260517.dtl"));
    struct Case {
        QStringList arguments;
        std::vector<core::ResultRow> rows;
    };
    const Case cases[] = {
        {{QStringLiteral("dustra")}, {}},
        {{QStringLiteral("dustra"), logFile}, {row}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        StepRecorder recorder;
        ui::StartupSteps steps = recorder.steps();
        std::optional<QString> opened;
        bool visibleWhenOpened = false;
        steps.openDocument = [&](ui::CMainFrame& frame, const QString& path) {
            opened = path;
            visibleWhenOpened = frame.isVisible();
            frame.OpenDocument(path);
        };
        core::CVimoLibrary library;
        ui::CDustraApp app(options, library, std::move(steps));

        ASSERT_EQ(app.Start(c.arguments), std::nullopt);
        EXPECT_EQ(opened.has_value(), c.arguments.size() > 1);
        EXPECT_FALSE(visibleWhenOpened);
        EXPECT_TRUE(app.MainWindow()->isVisible());
        // CLogListView has no meta-object of its own, so it is found by name and checked by type.
        auto* resultLog = dynamic_cast<ui::CLogListView*>(
            app.MainWindow()->findChild<QWidget*>(QStringLiteral("resultLog")));
        ASSERT_NE(resultLog, nullptr);
        std::vector<core::ResultRow> shown;
        for (int i = 0; i < resultLog->Log().Count(); ++i) {
            shown.push_back(resultLog->Log().Row(i));
        }
        EXPECT_EQ(shown, c.rows);
        EXPECT_TRUE(box.shown.empty());
    }
}

// ---- Stop signals -----------------------------------------------------------------------

// Raises number from the program's event loop, where its handler must be installed; without
// one the test fails and the loop ends instead of the signal ending the tests.
void raiseInTheEventLoop(int number) {
    if (QThread::currentThread()->loopLevel() == 0) {
        QTimer::singleShot(0, [number] { raiseInTheEventLoop(number); });
        return;
    }
    struct sigaction current {};
    sigaction(number, nullptr, &current);
    if (current.sa_handler == SIG_DFL) {
        ADD_FAILURE() << "no handler for signal " << number;
        QCoreApplication::quit();
        return;
    }
    std::raise(number);
}

// SIGTERM (as sent at logout) and SIGINT close the window as アプリケーションの終了 does: the
// program's event loop ends with the window gone, and the signals have their default actions
// again.
TEST_F(DustraAppTest, AStopSignalClosesTheWindowAndEndsTheProgram) {
    for (const int number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(number);
        StepRecorder recorder;
        core::CVimoLibrary library;
        ui::CDustraApp app(options, library, recorder.steps());
        QTimer::singleShot(0, [number] { raiseInTheEventLoop(number); });

        EXPECT_EQ(app.Run({QStringLiteral("dustra")}), 0);
        ASSERT_NE(app.MainWindow(), nullptr);
        EXPECT_FALSE(app.MainWindow()->isVisible());
        struct sigaction after {};
        sigaction(number, nullptr, &after);
        EXPECT_EQ(after.sa_handler, SIG_DFL);
    }
}

// The updater's "End" closes the window and ends the program also while one of the window's
// dialogs waits, and a box asked for after it: neither keeps the program alive.
TEST_F(DustraAppTest, TheUpdatersEndEndsTheProgramWhileABoxWaitsForAnAnswer) {
    tree.folder("runtime");
    const ScopedEnvironment runtime("XDG_RUNTIME_DIR", tree.native("runtime"));
    StepRecorder recorder;
    core::CVimoLibrary library;
    ui::CDustraApp app(options, library, recorder.steps());
    const ui::QtMessageBox realBox;
    std::optional<MessageAnswer> answer;
    QTimer::singleShot(0, [&] {
        QDialog dialog(app.MainWindow());
        dialog.exec();
        answer = platform::showMessage({u"Dustra", u"question", MessageIcon::Question,
                                        MessageButtons::YesNo, MessageAnswer::Yes});
    });
    QTimer waitForTheBox;
    bool sent = false;
    QObject::connect(&waitForTheBox, &QTimer::timeout, [&] {
        if (sent || QApplication::activeModalWidget() == nullptr) {
            return;
        }
        sent = true;
        QLocalSocket socket;
        socket.connectToServer(QString::fromStdString(tree.native("runtime/dustra/control")));
        ASSERT_TRUE(socket.waitForConnected(30000));
        const std::u16string request = u"End";
        socket.write(reinterpret_cast<const char*>(request.data()),
                     static_cast<qint64>(request.size() * sizeof(char16_t)));
        socket.flush();
        socket.disconnectFromServer();
    });
    waitForTheBox.start(1);

    EXPECT_EQ(app.Run({QStringLiteral("dustra")}), 0);
    EXPECT_TRUE(sent);
    ASSERT_NE(app.MainWindow(), nullptr);
    EXPECT_FALSE(app.MainWindow()->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// ---- Without a desktop ------------------------------------------------------------------

// The three variables that tell whether there is a desktop, cleared for the test's life.
class WithoutDesktopVariables {
public:
    WithoutDesktopVariables() {
        for (std::size_t i = 0; i < std::size(kNames); ++i) {
            if (const char* value = std::getenv(kNames[i])) {
                saved_[i] = value;
            }
            unsetenv(kNames[i]);
        }
    }
    ~WithoutDesktopVariables() {
        for (std::size_t i = 0; i < std::size(kNames); ++i) {
            if (saved_[i]) {
                setenv(kNames[i], saved_[i]->c_str(), 1);
            } else {
                unsetenv(kNames[i]);
            }
        }
    }
    WithoutDesktopVariables(const WithoutDesktopVariables&) = delete;
    WithoutDesktopVariables& operator=(const WithoutDesktopVariables&) = delete;

    static constexpr const char* kNames[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

private:
    std::optional<std::string> saved_[std::size(kNames)];
};

TEST(DustraAppDesktop, ADesktopIsAnyNamedDisplayOrAChosenQtPlatform) {
    struct Case {
        const char* variable; // nullptr: none set
        const char* value;
        bool desktop;
    };
    const Case cases[] = {
        {nullptr, nullptr, false},
        {"DISPLAY", ":0", true},
        {"WAYLAND_DISPLAY", "wayland-0", true},
        {"QT_QPA_PLATFORM", "offscreen", true},
        {"DISPLAY", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable ? c.variable : "none");
        const WithoutDesktopVariables cleared;
        if (c.variable) {
            setenv(c.variable, c.value, 1);
        }
        EXPECT_EQ(ui::HasDesktop(), c.desktop);
    }
}

TEST(DustraAppDesktop, TheProgramWithoutADesktopPointsToDustraCliAndEnds) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : WithoutDesktopVariables::kNames) {
        environment.remove(QString::fromLatin1(name));
    }
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QString::fromStdString(platform::programFolder() + "dustra"), {});
    ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not end";

    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), ui::kNoDesktopExitStatus);
    const std::string errors = program.readAllStandardError().toStdString();
    EXPECT_EQ(errors, ui::NoDesktopText());
    for (const char* usage : {"needs a desktop", "dustra-cli folders",
                              "dustra-cli run CODE [--dry-run]", "dustra-cli schedule"}) {
        EXPECT_NE(errors.find(usage), std::string::npos) << usage;
    }
    EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
}

// ---- The window program's message box ----------------------------------------------------

TEST(DustraAppQtMessageBox, ShowsARequestAsItsDialog) {
    struct Case {
        MessageIcon icon;
        MessageButtons buttons;
        MessageAnswer defaultAnswer;
        QMessageBox::Icon dialogIcon;
        QMessageBox::StandardButtons dialogButtons;
        QMessageBox::StandardButton defaultButton;
    };
    const Case cases[] = {
        {MessageIcon::None, MessageButtons::Ok, MessageAnswer::Ok, QMessageBox::NoIcon,
         QMessageBox::Ok, QMessageBox::Ok},
        {MessageIcon::Information, MessageButtons::OkCancel, MessageAnswer::Cancel,
         QMessageBox::Information, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel},
        {MessageIcon::Warning, MessageButtons::YesNo, MessageAnswer::Yes, QMessageBox::Warning,
         QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes},
        {MessageIcon::Error, MessageButtons::Ok, MessageAnswer::Ok, QMessageBox::Critical,
         QMessageBox::Ok, QMessageBox::Ok},
        {MessageIcon::Question, MessageButtons::YesNoCancel, MessageAnswer::No,
         QMessageBox::Question, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
         QMessageBox::No},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.dialogIcon));
        const MessageRequest request{u"警告", u"<b>/data/a&b</b>\n\n二行目", c.icon, c.buttons,
                                     c.defaultAnswer};
        const auto dialog = ui::QtMessageBox::CreateDialog(request);
        EXPECT_EQ(dialog->windowTitle(), QString::fromUtf16(u"警告"));
        EXPECT_EQ(dialog->text(), QString::fromUtf16(u"<b>/data/a&b</b>\n\n二行目"));
        EXPECT_EQ(dialog->textFormat(), Qt::PlainText);
        EXPECT_EQ(dialog->parentWidget(), nullptr);
        EXPECT_FALSE(dialog->testAttribute(Qt::WA_QuitOnClose));
        EXPECT_EQ(dialog->icon(), c.dialogIcon);
        EXPECT_EQ(dialog->standardButtons(), c.dialogButtons);
        EXPECT_EQ(dialog->defaultButton(), dialog->button(c.defaultButton));
    }
}

// Asked on another thread, the box is shown by the UI thread and its answer goes back.
// Closing the window waits for the worker; a box the worker asks for meanwhile cannot be shown
// and is taken as dismissed at once, so neither waits for the other.
TEST(DustraAppQtMessageBox, AWorkerAskingWhileTheUiThreadWaitsForItGetsNoAtOnce) {
    const ui::QtMessageBox messageBox;
    std::atomic<MessageAnswer> given{MessageAnswer::Yes};
    {
        const ui::QtMessageBox::UiWaitsForWorkers waiting;
        std::thread worker([&] {
            given = platform::showMessage({u"Error", u"質問", MessageIcon::Question,
                                           MessageButtons::YesNo, MessageAnswer::Yes});
        });
        worker.join(); // the UI thread runs no event loop meanwhile
    }
    EXPECT_EQ(given.load(), MessageAnswer::No);
    QApplication::processEvents(); // the posted request finds the worker gone: no box
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(DustraAppQtMessageBox, AnswersAWorkerThroughTheUiThread) {
    for (const auto& [clicked, answer] : {std::pair{QMessageBox::No, MessageAnswer::No},
                                          std::pair{QMessageBox::Yes, MessageAnswer::Yes}}) {
        SCOPED_TRACE(static_cast<int>(answer));
        const ui::QtMessageBox messageBox;
        QThread* dialogThread = nullptr;
        QTimer clicker;
        QObject::connect(&clicker, &QTimer::timeout, [&, clicked = clicked] {
            if (auto* dialog = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                dialogThread = dialog->thread();
                dialog->button(clicked)->click();
            }
        });
        clicker.start(1);
        QEventLoop loop;
        std::atomic<MessageAnswer> given{MessageAnswer::Cancel};
        std::thread worker([&] {
            given = platform::showMessage({u"Error", u"質問", MessageIcon::Question,
                                           MessageButtons::YesNo, MessageAnswer::Yes});
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        QTimer::singleShot(30000, &loop, &QEventLoop::quit); // only if the box never shows
        loop.exec();
        worker.join();

        EXPECT_EQ(given.load(), answer);
        EXPECT_EQ(dialogThread, QApplication::instance()->thread());
    }
}

} // namespace
