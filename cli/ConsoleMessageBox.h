// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's message box: prints caption and text to stderr and takes the default
// answer; a question is answered No, or Yes when the user said so in advance (--yes), because
// nobody is there to read it.
#pragma once

#include "platform/MessageBox.h"
#include "platform/Text.h"

#include <cstdio>

class ConsoleMessageBox final : public platform::MessageBox {
public:
    explicit ConsoleMessageBox(bool answerYes) : answerYes_(answerYes) {
        previous_ = platform::setProcessMessageBox(this);
    }
    ~ConsoleMessageBox() override { platform::setProcessMessageBox(previous_); }
    ConsoleMessageBox(const ConsoleMessageBox&) = delete;
    ConsoleMessageBox& operator=(const ConsoleMessageBox&) = delete;

    platform::MessageAnswer show(const platform::MessageRequest& request) override {
        const bool question = request.buttons == platform::MessageButtons::YesNo ||
                              request.buttons == platform::MessageButtons::YesNoCancel;
        const platform::MessageAnswer answer =
            !question ? request.defaultAnswer
                      : (answerYes_ ? platform::MessageAnswer::Yes : platform::MessageAnswer::No);
        std::fprintf(stderr, "%s: %s%s\n", platform::toDisplayUtf8(request.caption).c_str(),
                     platform::toDisplayUtf8(request.text).c_str(),
                     question ? (answer == platform::MessageAnswer::Yes ? " [yes]" : " [no]") : "");
        return answer;
    }

private:
    bool answerYes_;
    platform::MessageBox* previous_ = nullptr;
};
