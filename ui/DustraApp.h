// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up of the window program: the checks that run before any window exists, in their
// order (the options file, the developer event log, the file-list library with the offer to
// download it, the library's version, the settings image), then the main window with its
// document. A failed check ends the program before a window is shown.
#pragma once

#include "platform/SignalPipe.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

class QSocketNotifier;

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

class CMainFrame;

// The exit status when a start-up check or the main window's creation fails.
inline constexpr int kStartupFailedExitStatus = 1;
// The exit status when there is no desktop to show the window on.
inline constexpr int kNoDesktopExitStatus = 2;

// Whether a window can be shown: a display is named (DISPLAY or WAYLAND_DISPLAY), or the Qt
// platform is chosen explicitly (QT_QPA_PLATFORM). Without any of them QApplication aborts.
bool HasDesktop();
// What the window program prints instead of starting when there is no desktop: that it needs
// one, and how to do the same work with dustra-cli, which lies beside it.
std::string NoDesktopText();

// The start-up's steps. An empty step runs the program's own; tests replace steps to watch the
// order and to make one fail.
struct StartupSteps {
    std::function<void()> readOptions;
    std::function<void()> bindEventLog;
    std::function<bool()> loadLibrary;
    std::function<bool()> recoverLibrary; // after a failed load; true when bound afterwards
    std::function<void()> checkLibraryVersion;
    // The loaded settings image, nullptr when it cannot be loaded.
    std::function<std::unique_ptr<settings::SettingsData>()> loadSettings;
    std::function<bool(CMainFrame&)> createWindow;
    std::function<void(CMainFrame&, const QString& path)> openDocument;
    // An entry of the start-up's own in the developer event log.
    std::function<void(std::u16string_view message, std::int32_t valueA,
                       const std::source_location& where)>
        writeEventLog;
};

// SIGTERM (as sent at logout) and SIGINT as a close of the main window: the handler writes a
// byte on a pipe (a handler may do little more), and the event loop, seeing it, closes the
// window as アプリケーションの終了 does, which first stops a running task. A second SIGINT ends
// the program at once, as SIGINT does by default. The default actions come back when this
// goes.
class CloseOnStopSignals {
public:
    explicit CloseOnStopSignals(CMainFrame& frame);
    ~CloseOnStopSignals();
    CloseOnStopSignals(const CloseOnStopSignals&) = delete;
    CloseOnStopSignals& operator=(const CloseOnStopSignals&) = delete;

    // False when the pipe or a handler could not be set up: the signals then keep their
    // default actions.
    bool installed() const { return notifier_ != nullptr; }

private:
    platform::SignalPipe pipe_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

class CDustraApp {
public:
    // options and library: the program's one options object and binder (tests give their own).
    CDustraApp(settings::Options& options, core::CVimoLibrary& library, StartupSteps steps = {});
    // The window goes first, then the settings image; then the library and the event log are
    // released.
    ~CDustraApp();
    CDustraApp(const CDustraApp&) = delete;
    CDustraApp& operator=(const CDustraApp&) = delete;

    // Runs the checks and shows the main window; arguments as QCoreApplication::arguments()
    // gives them (the program's name, then an optional log file to open). Nothing when the
    // window is shown and the event loop may run, otherwise the exit status.
    std::optional<int> Start(const QStringList& arguments);
    // Start, then the event loop until the main window is gone: the program's exit status.
    // SIGTERM and SIGINT close the window meanwhile (CloseOnStopSignals).
    int Run(const QStringList& arguments);

    // After a successful Start: the main window and the settings image it works on.
    CMainFrame* MainWindow() const { return frame_.get(); }
    settings::SettingsData* Settings() const { return image_.get(); }

private:
    void fillMissingSteps();
    bool bindLibrary();
    std::optional<int> createMainWindow(const QStringList& arguments);
    std::optional<int> endStartup(const char* reason,
                                  std::source_location where = std::source_location::current());

    // The program's own steps.
    void readOptionsFile();
    std::unique_ptr<settings::SettingsData> loadSettingsImage();

    settings::Options& options_;
    core::CVimoLibrary& library_;
    StartupSteps steps_;
    std::unique_ptr<update::CCommon> common_;
    std::unique_ptr<settings::SettingsData> image_;
    std::unique_ptr<CMainFrame> frame_; // after image_: destroyed before it
};

} // namespace ui
