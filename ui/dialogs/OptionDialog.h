// SPDX-License-Identifier: GPL-3.0-or-later
// The options dialog: the scheduler tick, the pacing, the wait between queued tasks, where tasks
// run, and what the close button does. OK stores them and rewrites the options file.
#pragma once

#include "ui/dialogs/WindowGeometry.h"

class QCheckBox;
class QComboBox;
class QShowEvent;

namespace settings {
class Options;
}

namespace ui::dialogs {

class COption2 : public ScreenFittedDialog {
public:
    explicit COption2(settings::Options& options, QWidget* parent = nullptr);

protected:
    // Every run of the dialog starts from the current option values.
    void showEvent(QShowEvent* event) override;

private:
    void ShowOptionValues();
    void StoreAndAccept();

    settings::Options& options_;
    QComboBox* timerList_ = nullptr;
    QComboBox* cpuList_ = nullptr;
    QComboBox* executeList_ = nullptr;
    QComboBox* optionList_ = nullptr;
    QCheckBox* trayCheck_ = nullptr;
};

} // namespace ui::dialogs
