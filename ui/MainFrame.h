// The main window: menus, the three toolbars, the status bar, the result log above the
// execution list, the tray icon, the timers, and the dispatch of tasks through the execution
// runner. The start-up (CDustraApp) creates it once every check has passed.
#pragma once

#include <QMainWindow>
#include <QString>
#include <memory>

namespace core {
class CVimoLibrary;
}
namespace settings {
class Options;
struct SettingsData;
} // namespace settings
namespace support {
class CCommon;
}

namespace ui {

// What the start-up hands over: everything loaded and checked, owned by the start-up and
// outliving the window.
struct MainFrameParts {
    settings::Options& options;
    core::CVimoLibrary& library;
    settings::SettingsData& image;
    support::CCommon& common;
};

class CMainFrame : public QMainWindow {
public:
    explicit CMainFrame(MainFrameParts parts, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // The creation steps after construction: toolbars, status bar, the hidden work lists, the
    // timers, the tray icon and the two panes. False when the window cannot be made.
    bool Create();
    // Loads a log file as the document: a file given on the command line or dropped on the
    // window.
    bool OpenDocument(const QString& path);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace ui
