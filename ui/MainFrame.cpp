#include "ui/MainFrame.h"

namespace ui {

struct CMainFrame::State {};

CMainFrame::CMainFrame(MainFrameParts, QWidget* parent)
    : QMainWindow(parent), state_(std::make_unique<State>()) {}

CMainFrame::~CMainFrame() = default;

bool CMainFrame::Create() { return true; }

bool CMainFrame::OpenDocument(const QString&) { return false; }

} // namespace ui
