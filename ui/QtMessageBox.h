// SPDX-License-Identifier: GPL-3.0-or-later
// The window program's message box: a QMessageBox without an owner window, modal for the whole
// program. It installs itself as the process's box for its lifetime (the file-list library's
// boxes come here too) and restores the previous one afterwards.
#pragma once

#include "platform/MessageBox.h"

#include <QMessageBox>
#include <memory>

namespace ui {

class QtMessageBox final : public platform::MessageBox {
public:
    QtMessageBox();
    ~QtMessageBox() override;
    QtMessageBox(const QtMessageBox&) = delete;
    QtMessageBox& operator=(const QtMessageBox&) = delete;

    // Shows the box and waits for the answer. Any thread may ask: a box asked for on another
    // thread (a library load on the worker) is shown by the UI thread while the asking thread
    // waits.
    platform::MessageAnswer show(const platform::MessageRequest& request) override;

    // While one exists, the UI thread is waiting for the worker to end (closing the window): a
    // box the worker asks for then is taken as dismissed at once instead of waiting for a UI
    // thread that cannot show it.
    class UiWaitsForWorkers {
    public:
        UiWaitsForWorkers();
        ~UiWaitsForWorkers();
        UiWaitsForWorkers(const UiWaitsForWorkers&) = delete;
        UiWaitsForWorkers& operator=(const UiWaitsForWorkers&) = delete;
    };

    // The dialog of a request, not yet shown: caption, plain text, icon, buttons and the
    // default button.
    static std::unique_ptr<QMessageBox> CreateDialog(const platform::MessageRequest& request);
    // The answer of a dialog's result (the standard button that closed it).
    static platform::MessageAnswer AnswerOf(int result, const platform::MessageRequest& request);

private:
    platform::MessageBox* previous_;
};

} // namespace ui
