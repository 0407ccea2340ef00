// SPDX-License-Identifier: GPL-3.0-or-later
// Message boxes reached through one interface: the GUI installs a box that shows a dialog, the
// command line prints to stderr and takes the default answer, tests record and pre-answer.
// There is one slot per process; the file-list library, loaded at run time, reaches the
// program's slot because every program exports it (see dustra_program in CMakeLists.txt).
#pragma once

#include <string>

namespace platform {

enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageAnswer { Ok, Cancel, Yes, No };

struct MessageRequest {
    std::u16string caption;
    std::u16string text;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
    MessageAnswer defaultAnswer = MessageAnswer::Ok;
};

class MessageBox {
public:
    virtual ~MessageBox() = default;
    virtual MessageAnswer show(const MessageRequest& request) = 0;
};

// Installs the process's box (nullptr restores the stderr fallback); returns the previous one.
MessageBox* setProcessMessageBox(MessageBox* box);
MessageBox* processMessageBox();

// Shows a box through the process's slot; without an installed box, prints caption and text to
// stderr and answers with the default.
MessageAnswer showMessage(const MessageRequest& request);

} // namespace platform
