// SPDX-License-Identifier: GPL-3.0-or-later
// The window program: checks that there is a desktop, then everything happens in CDustraApp.
#include "core/VimoLibrary.h"
#include "settings/Options.h"
#include "ui/DustraApp.h"
#include "ui/QtMessageBox.h"
#include "ui/QtTranslation.h"

#include <QApplication>
#include <cstdio>
#include <optional>
#include <string_view>

namespace {

constexpr const char* kHelp =
    "usage: dustra [LOG-FILE.dtl]\n"
    "The window program of the Dustra file cleaner: registered folders, their cleaning\n"
    "commands, the timetable and the result log. A result log file given is opened in the\n"
    "window. For the same work without a window see dustra-cli --help.\n"
    "  --help, -h   this help\n"
    "  --version    the version\n";

// --help and --version are answered without a window, even without a desktop.
std::optional<int> answerWithoutWindow(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--") {
            break;
        }
        if (argument == "--help" || argument == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (argument == "--version") {
            std::printf("dustra %s\n", DUSTRA_VERSION);
            return 0;
        }
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    if (const auto status = answerWithoutWindow(argc, argv)) {
        return *status;
    }
    // QApplication aborts when it finds no display; say what to do instead.
    if (!ui::HasDesktop()) {
        std::fputs(ui::NoDesktopText().c_str(), stderr);
        return ui::kNoDesktopExitStatus;
    }
    QApplication application(argc, argv);
    ui::SetProgramNames();
    ui::LoadQtTranslation(application);
    const ui::QtMessageBox messageBox;
    ui::CDustraApp app(settings::Options::instance(), core::CVimoLibrary::instance());
    return app.Run(QApplication::arguments());
}
