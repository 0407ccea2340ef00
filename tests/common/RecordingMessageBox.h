// SPDX-License-Identifier: GPL-3.0-or-later
// A message box for tests: records every request and answers with a preset answer.
#pragma once

#include "platform/MessageBox.h"

#include <vector>

namespace testing_support {

class RecordingMessageBox final : public platform::MessageBox {
public:
    RecordingMessageBox() : previous_(platform::setProcessMessageBox(this)) {}
    ~RecordingMessageBox() override { platform::setProcessMessageBox(previous_); }

    platform::MessageAnswer show(const platform::MessageRequest& request) override {
        shown.push_back(request);
        return answer;
    }

    std::vector<platform::MessageRequest> shown;
    platform::MessageAnswer answer = platform::MessageAnswer::Ok;

private:
    platform::MessageBox* previous_;
};

} // namespace testing_support
