// The options dialog: the scheduler tick, the pacing, the wait between queued tasks, where tasks
// run, and what the close button does. OK stores them and rewrites the options file.
#pragma once

#include <QDialog>

namespace settings {
class Options;
}

namespace settings::dialogs {

class COption2 : public QDialog {
public:
    explicit COption2(Options& options, QWidget* parent = nullptr);
};

} // namespace settings::dialogs
