// SPDX-License-Identifier: GPL-3.0-or-later
// The window's side of the updater: 最新版をダウンロード, timer 4, which removes the updater's
// file once the updater has ended, and the updater's requests over the control socket: "End"
// closes the program, "Reload" reloads the libraries the updater replaced.
#pragma once

#include <functional>
#include <memory>

class QObject;
class QTimer;

namespace core {
class CVimoLibrary;
}
namespace update {
class CCommon;
class ControlSocket;
} // namespace update

namespace ui {

class UpdateFlow {
public:
    struct Hooks {
        // Whether a task runs on the worker, which uses the library: a reload waits for it.
        std::function<bool()> workerRunning;
        // The updater's "End": called from the event loop, after the socket has finished with
        // the request.
        std::function<void()> endProgram;
    };

    // Starts timer 4 and listens for the updater; the timers are children of window.
    UpdateFlow(QObject& window, update::CCommon& common, core::CVimoLibrary& library, Hooks hooks);
    ~UpdateFlow();
    UpdateFlow(const UpdateFlow&) = delete;
    UpdateFlow& operator=(const UpdateFlow&) = delete;

    // 最新版をダウンロード; timer 4 looks for the updater's end a second later.
    void DownloadUpdater();
    // Stops both timers (the window is closing).
    void Stop();

private:
    void removeUpdater();
    void requestReload();
    void reloadLibraries();

    QObject& window_;
    update::CCommon& common_;
    core::CVimoLibrary& library_;
    Hooks hooks_;
    QTimer* cleanupTimer_; // timer 4
    QTimer* reloadTimer_;
    std::unique_ptr<update::ControlSocket> socket_;
};

} // namespace ui
