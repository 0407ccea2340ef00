// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/MessageBox.h"

#include "platform/Text.h"

#include <cstdio>

// Sends each message to the box registered for the process through one exported pointer, or to
// standard error when that pointer is null.
extern "C" __attribute__((visibility("default"))) platform::MessageBox* DustraProcessMessageBox;

namespace platform {

MessageBox* setProcessMessageBox(MessageBox* box) {
    MessageBox* previous = DustraProcessMessageBox;
    DustraProcessMessageBox = box;
    return previous;
}

MessageBox* processMessageBox() { return DustraProcessMessageBox; }

MessageAnswer showMessage(const MessageRequest& request) {
    if (MessageBox* box = DustraProcessMessageBox) {
        return box->show(request);
    }
    std::fprintf(stderr, "%s: %s\n", toDisplayUtf8(request.caption).c_str(),
                 toDisplayUtf8(request.text).c_str());
    // With no box to ask, the request's own default counts as the answer, so nothing waits.
    return request.defaultAnswer;
}

} // namespace platform
