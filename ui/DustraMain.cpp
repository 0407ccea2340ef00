// The window program: checks that there is a desktop, then everything happens in CDustraApp.
#include "core/VimoLibrary.h"
#include "settings/Options.h"
#include "ui/DustraApp.h"
#include "ui/QtMessageBox.h"
#include "ui/QtTranslation.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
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
