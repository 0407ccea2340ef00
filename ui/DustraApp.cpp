// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/DustraApp.h"

#include "core/VimoLibrary.h"
#include "platform/DataDirectory.h"
#include "platform/EventLog.h"
#include "platform/SharedLibrary.h"
#include "settings/Options.h"
#include "settings/SettingsData.h"
#include "ui/BusyInputFilter.h"
#include "ui/MainFrame.h"
#include "ui/SettingsDialogs.h"
#include "update/UpdateDownload.h"

#include <QApplication>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

namespace ui {

namespace {

// An empty value names nothing, as for Qt itself.
bool environmentGives(const char* name) { return !qEnvironmentVariableIsEmpty(name); }

void writeProgramEventLog(std::u16string_view message, std::int32_t valueA,
                          const std::source_location& where) {
    platform::WriteEventLog(where.file_name(), static_cast<std::int32_t>(where.line()), valueA, 0,
                            message);
}

} // namespace

CloseOnStopSignals::CloseOnStopSignals(CMainFrame& frame) {
    if (!pipe_.install({SIGTERM, SIGINT})) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(pipe_.readEnd(), QSocketNotifier::Read);
    // Let through while a task runs in the window's thread (see BusyInputFilter).
    notifier_->setObjectName(QString::fromLatin1(kStopSignalsName));
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, &frame, [this, &frame] {
        pipe_.drain();
        frame.CloseProgramMessage();
    });
}

CloseOnStopSignals::~CloseOnStopSignals() {
    // The notifier goes before the pipe it watches.
    notifier_.reset();
}

bool HasDesktop() {
    return environmentGives("QT_QPA_PLATFORM") || environmentGives("DISPLAY") ||
           environmentGives("WAYLAND_DISPLAY");
}

std::string NoDesktopText() {
    return "dustra: the window program needs a desktop, and there is none here (neither DISPLAY\n"
           "nor WAYLAND_DISPLAY is set). Without a desktop, dustra-cli does the same work on\n"
           "the same data files:\n"
           "  dustra-cli folders                the execution folders and their commands\n"
           "  dustra-cli run CODE [--dry-run]   runs a command (WF FF EM EX BL SZ TR PK SW)\n"
           "                                    for every folder it is switched on for\n"
           "  dustra-cli schedule               runs the timetable until stopped (Ctrl+C)\n"
           "  dustra-cli history                the runs that trashed, moved or deleted\n"
           "  dustra-cli undo [ID] [--dry-run]  puts back what a run trashed or moved\n"
           "dustra-cli is " +
           platform::programFolder() + "dustra-cli\n";
}

CDustraApp::CDustraApp(settings::Options& options, core::CVimoLibrary& library, StartupSteps steps)
    : options_(options), library_(library), steps_(std::move(steps)) {
    fillMissingSteps();
}

// The window unloads the library when it closes; a start-up that ended before there was a
// window leaves it to this.
CDustraApp::~CDustraApp() {
    frame_.reset();
    image_.reset();
    // The window is gone, and with it every task that could have kept the library.
    static_cast<void>(library_.Unload());
    platform::ReleaseEventLog();
}

void CDustraApp::fillMissingSteps() {
    if (!steps_.readOptions) {
        steps_.readOptions = [this] { readOptionsFile(); };
    }
    if (!steps_.bindEventLog) {
        // Without its library the program runs and its event log records nothing.
        steps_.bindEventLog = [] { static_cast<void>(platform::BindEventLog()); };
    }
    if (!steps_.loadLibrary) {
        steps_.loadLibrary = [this] { return library_.Load(); };
    }
    if (!steps_.recoverLibrary) {
        steps_.recoverLibrary = [this] { return common_->RecoverLibrary(library_); };
    }
    if (!steps_.checkLibraryVersion) {
        steps_.checkLibraryVersion = [this] { update::CCommon::CheckLibraryVersion(library_); };
    }
    if (!steps_.loadSettings) {
        steps_.loadSettings = [this] { return loadSettingsImage(); };
    }
    if (!steps_.createWindow) {
        steps_.createWindow = [](CMainFrame& frame) { return frame.Create(); };
    }
    if (!steps_.openDocument) {
        steps_.openDocument = [](CMainFrame& frame, const QString& path) {
            frame.OpenDocument(path);
        };
    }
    if (!steps_.writeEventLog) {
        steps_.writeEventLog = writeProgramEventLog;
    }
}

std::optional<int> CDustraApp::Start(const QStringList& arguments) {
    steps_.readOptions();
    // The update routines read their site from the options file just read.
    common_ = std::make_unique<update::CCommon>(
        options_.Path().empty() ? update::DefaultUpdateSite()
                                : update::ConfiguredUpdateSite(options_.Path()));
    steps_.bindEventLog();
    if (!bindLibrary()) {
        return endStartup("the file-list library could not be loaded");
    }
    steps_.checkLibraryVersion();
    image_ = steps_.loadSettings();
    if (!image_) {
        return endStartup("the settings data file could not be loaded");
    }
    return createMainWindow(arguments);
}

int CDustraApp::Run(const QStringList& arguments) {
    if (const std::optional<int> status = Start(arguments)) {
        return *status;
    }
    const CloseOnStopSignals closeOnSignal(*frame_);
    return QApplication::exec();
}

// The binder shows why a load failed; the recovery then offers the download.
bool CDustraApp::bindLibrary() { return steps_.loadLibrary() || steps_.recoverLibrary(); }

std::optional<int> CDustraApp::createMainWindow(const QStringList& arguments) {
    frame_ = std::make_unique<CMainFrame>(MainFrameParts{options_, library_, *image_, *common_});
    if (!steps_.createWindow(*frame_)) {
        frame_.reset();
        return endStartup("the main window could not be created");
    }
    // The settings dialogs write the live image to the data file it was loaded from.
    if (const std::optional<settings::SettingsFiles> files = settings::DataFolderSettingsFiles()) {
        InstallSettingsDialogs(*frame_, options_, *image_, library_, files->current);
    }
    // A load that fails shows its own message and leaves the result log empty; the program
    // goes on with the window either way.
    if (arguments.size() > 1) {
        steps_.openDocument(*frame_, arguments.at(1));
    }
    frame_->show();
    return std::nullopt;
}

// The boxes the failed step showed are all the user sees in the window system; the line on
// stderr tells someone who started the program from a terminal why nothing appeared.
std::optional<int> CDustraApp::endStartup(const char* reason, std::source_location where) {
    steps_.writeEventLog(platform::kStepFailed, 0, where);
    std::fprintf(stderr, "dustra: %s; the program ends\n", reason);
    return kStartupFailedExitStatus;
}

// Reading reports no failure: an unreadable file gives every option 0, and the options object
// refuses to replace a file it could not read.
void CDustraApp::readOptionsFile() { options_.Read(); }

std::unique_ptr<settings::SettingsData> CDustraApp::loadSettingsImage() {
    std::unique_ptr<settings::SettingsData> image = settings::NewSettingsImage();
    if (!image) {
        steps_.writeEventLog(platform::kEventError,
                             static_cast<std::int32_t>(sizeof(settings::SettingsData)),
                             std::source_location::current());
        return nullptr;
    }
    // What a killed save left beside the data files goes before they are read.
    platform::RemoveStaleDataFiles();
    // The load writes its own entries when it fails.
    if (!settings::LoadSettings(*image)) {
        return nullptr;
    }
    return image;
}

} // namespace ui
